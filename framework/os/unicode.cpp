#include "framework/os/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace ostrel::fw::os {

namespace {

// One step of decoding: a code point, or `length` ill-formed bytes (a maximal subpart, at least one).
struct Decoded {
  std::optional<char32_t> cp;
  std::size_t length;
};

// Well-formed sequences per the Unicode standard's table of UTF-8 byte ranges.
Decoded decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {std::nullopt, k};
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {std::nullopt, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

// Root-locale case mapping (no Turkic or Lithuanian rules), made once; ICU's functions that take it
// only read it, so any thread may use it.
const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

// Appends the lower-case form of well-formed UTF-8 `run`.
void append_lower(std::string& out, std::string_view run) {
  const UCaseMap* map = root_case_map();
  if (!map) throw std::runtime_error("the Unicode case mapping is not available");
  const std::size_t at = out.size();
  // Lower-casing may lengthen a text: İ (two bytes) becomes i and a combining dot (three).
  std::size_t room = run.size() + run.size() / 2 + 4;
  for (;;) {
    out.resize(at + room);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out.data() + at, static_cast<int32_t>(room), run.data(),
                                           static_cast<int32_t>(run.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room = static_cast<std::size_t>(n);
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(status));
    out.resize(at + static_cast<std::size_t>(n));
    return;
  }
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (!d.cp) return false;
    i += d.length;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (d.cp) {
      out.append(text.substr(i, d.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += d.length;
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Well-formed runs are lowered whole, so that a final sigma sees its word; ill-formed bytes end a
  // run and are copied as they are.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (!d.cp) {
      append_lower(out, text.substr(run, i - run));
      out.append(text.substr(i, d.length));
      run = i + d.length;
    }
    i += d.length;
  }
  append_lower(out, text.substr(run));
  return out;
}

}  // namespace ostrel::fw::os
