#include "src/lib/startup_args.hpp"

#include <sys/stat.h>

namespace ostrel {

namespace {

// Arguments are bytes here; one that is not UTF-8 cannot be a queued path and is skipped.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static const std::uint32_t min_for[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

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
  if (!valid_utf8(arg) || !ends_in_pdf_any_case(arg)) return false;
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
