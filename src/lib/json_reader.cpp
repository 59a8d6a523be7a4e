#include "src/lib/json_reader.hpp"
#include "framework/os/unicode.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ostrel {

namespace {

constexpr int kDepthLimit = 128;

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  fw::Json document() {
    skip_space();
    fw::Json v = value(0);
    skip_space();
    if (i_ < s_.size()) fail_here("trailing characters");
    return v;
  }

 private:
  [[noreturn]] void fail_at(std::size_t at, const char* what) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < at && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    throw JsonReadError(std::string(what) + " at line " + std::to_string(line) + " column " +
                        std::to_string(at - line_start + 1));
  }
  [[noreturn]] void fail_here(const char* what) { fail_at(i_, what); }
  // End of text: the place is the last character read.
  [[noreturn]] void fail_eof(const char* what) { fail_at(s_.empty() ? 0 : s_.size() - 1, what); }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
  }

  fw::Json value(int depth) {
    if (at_end()) fail_eof("EOF while parsing a value");
    switch (peek()) {
      case 'n': return literal("null", fw::Json(nullptr));
      case 't': return literal("true", fw::Json(true));
      case 'f': return literal("false", fw::Json(false));
      case '"': return fw::Json(string());
      case '[': return array(depth + 1);
      case '{': return object(depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        fail_here("expected value");
    }
  }

  fw::Json literal(std::string_view word, fw::Json v) {
    for (char c : word) {
      if (at_end()) fail_eof("EOF while parsing a value");
      if (peek() != c) fail_here("expected ident");
      ++i_;
    }
    return v;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  fw::Json number() {
    std::size_t start = i_;
    bool integral = true;
    if (peek() == '-') ++i_;
    if (at_end()) fail_eof("EOF while parsing a value");
    if (peek() == '0') {
      ++i_;
      if (!at_end() && is_digit(peek())) fail_here("invalid number");
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) ++i_;
    } else {
      fail_here("invalid number");
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      ++i_;
      if (at_end()) fail_eof("EOF while parsing a value");
      if (!is_digit(peek())) fail_here("invalid number");
      while (!at_end() && is_digit(peek())) ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) fail_eof("EOF while parsing a value");
      if (!is_digit(peek())) fail_here("invalid number");
      while (!at_end() && is_digit(peek())) ++i_;
    }
    std::string digits(s_.substr(start, i_ - start));
    if (integral) {
      errno = 0;
      if (digits[0] == '-') {
        long long v = std::strtoll(digits.c_str(), nullptr, 10);
        if (errno == 0) return fw::Json(static_cast<std::int64_t>(v));
      } else {
        unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
        if (errno == 0) return fw::Json(static_cast<std::uint64_t>(v));
      }
    }
    double d = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(d)) fail_at(start, "number out of range");
    return fw::Json(d);
  }

  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) fail_eof("EOF while parsing a string");
      char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail_here("invalid escape");
      v = v * 16 + d;
      ++i_;
    }
    return v;
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_end()) fail_eof("EOF while parsing a string");
      char c = peek();
      if (c == '"') {
        ++i_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        ++i_;
        continue;
      }
      ++i_;
      if (at_end()) fail_eof("EOF while parsing a string");
      char e = peek();
      ++i_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at(i_ - 1, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end() || peek() != '\\' || i_ + 1 >= s_.size() || s_[i_ + 1] != 'u') {
              fail_here("unexpected end of hex escape");
            }
            i_ += 2;
            char32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_at(i_ - 1, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          fw::os::append_utf8(out, cp);
          break;
        }
        default: fail_at(i_ - 1, "invalid escape");
      }
    }
  }

  fw::Json array(int depth) {
    if (depth > kDepthLimit) fail_here("recursion limit exceeded");
    ++i_;
    fw::Json list = fw::Json::array();
    skip_space();
    if (at_end()) fail_eof("EOF while parsing a list");
    if (peek() == ']') {
      ++i_;
      return list;
    }
    for (;;) {
      list.push_back(value(depth));
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        return list;
      }
      if (peek() != ',') fail_here("expected `,` or `]`");
      ++i_;
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a value");
      if (peek() == ']') fail_here("trailing comma");
    }
  }

  fw::Json object(int depth) {
    if (depth > kDepthLimit) fail_here("recursion limit exceeded");
    ++i_;
    fw::Json map = fw::Json::object();
    skip_space();
    if (at_end()) fail_eof("EOF while parsing an object");
    if (peek() == '}') {
      ++i_;
      return map;
    }
    for (;;) {
      if (peek() != '"') fail_here("key must be a string");
      std::string key = string();
      skip_space();
      if (at_end()) fail_eof("EOF while parsing an object");
      if (peek() != ':') fail_here("expected `:`");
      ++i_;
      skip_space();
      // A repeated key keeps its last value.
      map[key] = value(depth);
      skip_space();
      if (at_end()) fail_eof("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        return map;
      }
      if (peek() != ',') fail_here("expected `,` or `}`");
      ++i_;
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a value");
      if (peek() == '}') fail_here("trailing comma");
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

fw::Json read_json(std::string_view text) { return Reader(text).document(); }

}  // namespace ostrel
