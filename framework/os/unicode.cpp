#include "framework/os/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace ostrel::fw::os {

namespace {

struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

struct MultiLower {
  char32_t from;
  char32_t to[3];  // zero-padded
};

#include "framework/os/unicode_tables.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

template <std::size_t N>
bool in_list(const char32_t (&list)[N], char32_t cp) {
  auto above = std::upper_bound(std::begin(list), std::end(list), cp);
  return (above - std::begin(list)) % 2 == 1;
}

bool is_cased(char32_t cp) { return in_list(kCased, cp); }
bool is_case_ignorable(char32_t cp) { return in_list(kCaseIgnorable, cp); }

char32_t simple_lower(char32_t cp) {
  auto after = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                [](char32_t c, const LowerRun& run) { return c < run.first; });
  if (after == std::begin(kLowerRuns)) return cp;
  const LowerRun& run = *std::prev(after);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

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

struct Unit {
  std::optional<char32_t> cp;  // empty for ill-formed bytes
  std::size_t offset;
  std::size_t length;
};

// Final_Sigma: a cased letter, then case-ignorables, before; not case-ignorables, then a cased letter,
// after. A character that is both cased and case-ignorable may play either part.
template <typename It>
bool cased_after_ignorables(It begin, It end) {
  for (It it = begin; it != end; ++it) {
    if (!it->cp) return false;
    if (is_cased(*it->cp)) return true;
    if (!is_case_ignorable(*it->cp)) return false;
  }
  return false;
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
  std::vector<Unit> units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    units.push_back({d.cp, i, d.length});
    i += d.length;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    const Unit& u = units[k];
    if (!u.cp) {
      out.append(text.substr(u.offset, u.length));
      continue;
    }
    char32_t cp = *u.cp;
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
      continue;
    }
    if (cp == kCapitalSigma) {
      bool final = cased_after_ignorables(std::make_reverse_iterator(units.begin() + k), units.rend()) &&
                   !cased_after_ignorables(units.begin() + k + 1, units.end());
      append_utf8(out, final ? kFinalSigma : kSmallSigma);
      continue;
    }
    auto multi = std::find_if(std::begin(kMultiLower), std::end(kMultiLower),
                              [&](const MultiLower& m) { return m.from == cp; });
    if (multi != std::end(kMultiLower)) {
      for (char32_t to : multi->to) {
        if (to != 0) append_utf8(out, to);
      }
      continue;
    }
    append_utf8(out, simple_lower(cp));
  }
  return out;
}

}  // namespace ostrel::fw::os
