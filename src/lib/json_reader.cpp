/*
 * Walks the text once by recursive descent, checking it and building values only for the members
 * asked for. `items` picks the top-level shape, `elements` and `members` handle brackets and
 * separators and call back for each value, `item` keeps what is wanted and `skip` drops the rest.
 * They share the position `i_`: a value method starts on the value's first character and leaves
 * `i_` just past its last. A fault throws from wherever it is found, so items already handed over
 * are not taken back.
 */
#include "src/lib/json_reader.hpp"
#include "framework/os/unicode.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ostrel {

namespace {

// The outermost array or object has depth 1, so 128 nested ones are read and the 129th is refused
// at its opening bracket.
constexpr int kDepthLimit = 128;

// Checks the whole text and keeps only the items' wanted members; every other value is read and dropped.
class Reader {
 public:
  Reader(std::string_view text, std::initializer_list<std::string_view> keys) : s_(text), keys_(keys) {}

  void items(const std::function<void(const fw::Json&)>& on_item) {
    skip_space();
    if (at_end()) fail_eof("EOF while parsing a value");
    if (peek() == '[') {
      elements(1, [&] { on_item(item(1)); });
    } else if (peek() == '{') {
      on_item(item(0));
    } else {
      skip(0);
    }
    skip_space();
    if (i_ < s_.size()) fail_here("trailing characters");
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

  // An object item keeps its wanted members; any other item is read and answers null.
  fw::Json item(int depth) {
    if (at_end()) fail_eof("EOF while parsing a value");
    if (peek() != '{') {
      skip(depth);
      return fw::Json(nullptr);
    }
    fw::Json kept = fw::Json::object();
    // `members` calls this with `i_` on the first character of the value, and each branch must
    // consume exactly that value.
    members(depth + 1, [&](const std::string& key) {
      if (!wanted(key)) return skip(depth + 1);
      if (peek() == '"') {
        kept[key] = string();
      } else if (peek() == 't' || peek() == 'f') {
        // `literal` returns true or throws, so the negation makes "false" read as false.
        kept[key] = peek() == 't' ? literal("true") : !literal("false");
      } else {
        skip(depth + 1);
        // Assigned even for an unwanted type, so a later null or number under the same key
        // replaces an earlier string.
        kept[key] = nullptr;
      }
    });
    return kept;
  }

  bool wanted(std::string_view key) const {
    for (std::string_view k : keys_) {
      if (k == key) return true;
    }
    return false;
  }

  // Reads one value and keeps nothing of it.
  void skip(int depth) {
    if (at_end()) fail_eof("EOF while parsing a value");
    switch (peek()) {
      case 'n': literal("null"); return;
      case 't': literal("true"); return;
      case 'f': literal("false"); return;
      // The decoded text is dropped; the call is made for its checks and to move past the closing
      // quote.
      case '"': string(); return;
      case '[': elements(depth + 1, [&] { skip(depth + 1); }); return;
      case '{': members(depth + 1, [&](const std::string&) { skip(depth + 1); }); return;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        fail_here("expected value");
    }
  }

  // Answers true, so that `true` and `false` read as their values.
  bool literal(std::string_view word) {
    // A mismatch is reported at the differing character: "trux" fails at column 4. What follows
    // the word is left to the caller, so the x of "nullx" fails there as a wrong separator or
    // trailing character.
    for (char c : word) {
      if (at_end()) fail_eof("EOF while parsing a value");
      if (peek() != c) fail_here("expected ident");
      ++i_;
    }
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Checks a number, including that it is finite; its value is never kept.
  void number() {
    std::size_t start = i_;
    bool integral = true;
    if (peek() == '-') ++i_;
    if (at_end()) fail_eof("EOF while parsing a value");
    // A leading zero must stand alone before any fraction or exponent: "01" fails at the 1, while
    // "0.1" passes.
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
    // The strto functions need a terminating zero, which a view into the text does not have.
    std::string digits(s_.substr(start, i_ - start));
    if (integral) {
      // An integer beyond 64 bits reads as a floating-point number, which may be out of range.
      errno = 0;
      // The sign picks the function because strtoull accepts a minus and wraps the value instead
      // of reporting a range error.
      if (digits[0] == '-') std::strtoll(digits.c_str(), nullptr, 10);
      else std::strtoull(digits.c_str(), nullptr, 10);
      // 18446744073709551616 is one past the unsigned range, so errno is set and the check below
      // accepts it as a finite floating-point number.
      if (errno == 0) return;
    }
    // "1e400" becomes infinity and is refused, with the place given as the number's start;
    // "1e-400" underflows to a finite value and passes.
    if (!std::isfinite(std::strtod(digits.c_str(), nullptr))) fail_at(start, "number out of range");
  }

  // Moves past exactly four digits, of either case; on a wrong one `i_` stays on it, so the fault
  // names its place.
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
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
      // for control characters.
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
        // `i_` is already past the escape letter, so one back is its place.
        default: fail_at(i_ - 1, "invalid escape");
      }
    }
  }

  // The elements of an array, each read by `element` at the reading position.
  template <class Element>
  void elements(int depth, Element&& element) {
    if (depth > kDepthLimit) fail_here("recursion limit exceeded");
    ++i_;
    skip_space();
    if (at_end()) fail_eof("EOF while parsing a list");
    if (peek() == ']') {
      ++i_;
      return;
    }
    for (;;) {
      // `element` must consume one whole value, or the separator check after it sees the wrong
      // character.
      element();
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        return;
      }
      if (peek() != ',') fail_here("expected `,` or `]`");
      ++i_;
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a value");
      // Caught here so that "[1,]" is named a trailing comma at column 4 rather than a missing
      // value.
      if (peek() == ']') fail_here("trailing comma");
    }
  }

  // The members of an object, each value read by `member` (given its key) at the reading position.
  template <class Member>
  void members(int depth, Member&& member) {
    if (depth > kDepthLimit) fail_here("recursion limit exceeded");
    ++i_;
    skip_space();
    if (at_end()) fail_eof("EOF while parsing an object");
    if (peek() == '}') {
      ++i_;
      return;
    }
    for (;;) {
      // Reading is never at the end here: the checks before the loop and after each comma have
      // ruled that out.
      if (peek() != '"') fail_here("key must be a string");
      std::string key = string();
      skip_space();
      if (at_end()) fail_eof("EOF while parsing an object");
      if (peek() != ':') fail_here("expected `:`");
      ++i_;
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a value");
      member(key);
      skip_space();
      if (at_end()) fail_eof("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        return;
      }
      if (peek() != ',') fail_here("expected `,` or `}`");
      ++i_;
      skip_space();
      if (at_end()) fail_eof("EOF while parsing a value");
      if (peek() == '}') fail_here("trailing comma");
    }
  }

  std::string_view s_;
  // Copying an initializer_list does not copy its elements, and `s_` is a view too, so a Reader
  // must not outlive the call that supplied them.
  std::initializer_list<std::string_view> keys_;
  std::size_t i_ = 0;
};

}  // namespace

// An exception thrown by `on_item` passes through unchanged, which lets a caller stop the reading
// early.
void read_json_items(std::string_view text, std::initializer_list<std::string_view> keys,
                     const std::function<void(const fw::Json&)>& on_item) {
  Reader(text, keys).items(on_item);
}

}  // namespace ostrel
