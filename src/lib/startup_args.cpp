#include "src/lib/startup_args.hpp"

#include <sys/stat.h>

#include "framework/os/unicode.hpp"

namespace ostrel {

namespace {

// Lower-casing never turns anything but ASCII P, D, F into "p", "d", "f" at the end of a text, so the
// lower-cased ending is ".pdf" exactly when the last four bytes are it in any ASCII letter case.
bool ends_in_pdf_any_case(const std::string& s) {
  if (s.size() < 4) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char* tail = s.data() + s.size() - 4;
  return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'd' && lower(tail[3]) == 'f';
}

}  // namespace

bool is_openable_pdf(const std::string& arg) {
  // Arguments are bytes here; one that is not UTF-8 cannot be a queued path and is skipped.
  if (!fw::os::is_valid_utf8(arg) || !ends_in_pdf_any_case(arg)) return false;
  struct stat st;
  return ::stat(arg.c_str(), &st) == 0;
}

std::vector<std::string> collect_pdf_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_openable_pdf(args[i])) out.push_back(args[i]);
  }
  return out;
}

}  // namespace ostrel
