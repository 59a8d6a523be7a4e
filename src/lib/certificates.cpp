/*
 * Turns the JSON that a separate lister program prints into certificate records, or into an error
 * text. `list_certificates_with` runs the child, checks its exit code, repairs and trims its
 * output, then streams the items through `read_json_items` into `record_of`.
 * `list_system_certificates` wraps this for the page, on a detached thread when the answer may
 * come later. The trimming helpers serve both the whole output and the names inside it.
 */
#include "src/lib/certificates.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/os/child_process.hpp"
#include "framework/os/unicode.hpp"
#include "src/lib/json_reader.hpp"

namespace ostrel {

namespace {

// Length of the UTF-8 white-space character (Unicode White_Space) starting at `at`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // `substr` stops at the end of `s`, so a sequence that is cut short compares unequal and counts
  // as no space.
  auto rest = [&](std::string_view seq) { return s.substr(at, seq.size()) == seq ? seq.size() : 0; };
  if (c == 0xC2) {
    if (std::size_t n = rest("\xC2\x85")) return n;
    return rest("\xC2\xA0");
  }
  if (c == 0xE1) return rest("\xE1\x9A\x80");
  if (c == 0xE2) {
    // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F: the thin space, E2 80 89, gives 3.
    if (at + 2 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0x80) {
      unsigned char d = static_cast<unsigned char>(s[at + 2]);
      if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    return rest("\xE2\x81\x9F");
  }
  if (c == 0xE3) return rest("\xE3\x80\x80");
  return 0;
}

// Start of the UTF-8 character that ends just before `end`.
std::size_t char_start_before(std::string_view s, std::size_t end) {
  // `end` must be at least 1, which the loop in `trim_unicode` ensures; 0 would wrap around.
  std::size_t k = end - 1;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  return k;
}

// The result is a view into `s`, so the text behind it must outlive it.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t n = white_space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t k = char_start_before(s, end);
    // The space must fill all the bytes up to `end`. For a blank followed by a stray 0x80, the
    // length is 1 but the gap is 2, so nothing is cut.
    if (k < begin || white_space_at(s, k) != end - k) break;
    end = k;
  }
  return s.substr(begin, end - begin);
}

// The longest prefix of at most `limit` bytes of valid UTF-8 `s` that ends on a character boundary.
std::string_view prefix_at_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // Looks at the first byte left out: if it continues a character, the cut moves back to that
  // character's start. For "aé" (3 bytes) and limit 2, s[2] is 0xA9, so the cut drops to 1 and "a"
  // remains.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

std::string text_member(const fw::Json& item, const char* key) {
  if (!item.is_object()) return {};
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Thrown by the item callback to leave `read_json_items` midway, as the callback returns nothing.
// It is no JsonReadError, so the limit gets its own message.
struct TooManyRecords {};

// An item that is no object still gives a record, with empty texts and no private key.
CertificateRecord record_of(const fw::Json& item) {
  CertificateRecord r;
  r.subject = text_member(item, "subject");
  r.thumbprint = text_member(item, "thumbprint");
  r.not_after = text_member(item, "not_after");
  r.not_before = text_member(item, "not_before");
  r.friendly_name = text_member(item, "friendly_name");
  r.issuer = common_name_of(text_member(item, "issuer"));
  if (item.is_object()) {
    auto it = item.find("has_private_key");
    r.has_private_key = it != item.end() && it->is_boolean() && it->get<bool>();
  }
  r.display_name = r.friendly_name.empty() ? common_name_of(r.subject) : r.friendly_name;
  return r;
}

}  // namespace

// For "O=Org, CN=CN=Ann, C=DE" the second piece matches once trimmed, and both prefixes go,
// leaving "Ann". The first match wins even when nothing follows its "CN=".
std::string common_name_of(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = name.find(',', start);
    std::string_view piece = trim_unicode(name.substr(start, comma == std::string_view::npos ? name.npos : comma - start));
    if (piece.starts_with("CN=")) {
      while (piece.starts_with("CN=")) piece.remove_prefix(3);
      return std::string(trim_unicode(piece));
    }
    if (comma == std::string_view::npos) return std::string(name);
    start = comma + 1;
  }
}

CertificateLister default_certificate_lister() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without /proc the working folder stands in; a bare name would be searched on PATH and could start
  // some other program of that name.
  std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
  // The limits keep the defaults declared in `CertificateLister`.
  return {(dir / "ostrel-list-certs").string(), {}};
}

fw::CommandResult list_certificates_with(const CertificateLister& lister) {
  fw::os::ChildOutput child;
  try {
    child = fw::os::run_child(lister.program, lister.args, lister.output_limit, lister.time_limit);
  } catch (const fw::os::ChildError& e) {
    return fw::CommandResult::error(std::string("Failed to execute PowerShell: ") + e.what());
  }
  if (child.exit_code != 0) {
    return fw::CommandResult::error("PowerShell error: " + fw::os::replace_invalid_utf8(child.err));
  }
  // `text` is a view into `out`, so `out` must live as long. The repair comes first because
  // `prefix_at_boundary` expects valid UTF-8.
  const std::string out = fw::os::replace_invalid_utf8(child.out);
  const std::string_view text = trim_unicode(out);
  fw::Json list = fw::Json::array();
  // No output means no certificates; the reader would refuse an empty text as a fault.
  if (text.empty()) return fw::CommandResult::json(std::move(list));
  try {
    read_json_items(text, {"subject", "issuer", "thumbprint", "not_after", "not_before", "friendly_name", "has_private_key"},
                    [&](const fw::Json& item) {
                      // Checked before adding, so a list of exactly `record_limit` records passes
                      // and the next item stops the reading.
                      if (list.size() == lister.record_limit) throw TooManyRecords();
                      list.push_back(record_of(item));
                    });
  } catch (const JsonReadError& e) {
    return fw::CommandResult::error(std::string("Failed to parse certificate JSON: ") + e.what() + " \u2014 raw: " +
                                    std::string(prefix_at_boundary(text, 200)));
  } catch (const TooManyRecords&) {
    return fw::CommandResult::error("Failed to execute PowerShell: the program listed more than " +
                                    std::to_string(lister.record_limit) + " certificates");
  }
  return fw::CommandResult::json(std::move(list));
}

fw::CommandResult list_system_certificates(const fw::Invoke& invoke) {
  CertificateLister lister = default_certificate_lister();
  if (!invoke.answer_later) return list_certificates_with(lister);
  // The lister may take a while (it opens the user's database); waiting here would freeze the window.
  std::thread([lister = std::move(lister), answer = invoke.answer_later]() {
    // `lister` and `answer` belong to the lambda, since `invoke` is only a reference and may be
    // gone while the detached thread still runs.
    try {
      answer(list_certificates_with(lister));
    } catch (const std::exception& e) {
      answer(fw::CommandResult::error(std::string("Failed to execute PowerShell: ") + e.what()));
    }
  }).detach();
  // The thread may already have answered by the time this returns.
  return fw::CommandResult::deferred();
}

}  // namespace ostrel
