#include "framework/os/error_text.hpp"

#include <string.h>

namespace ostrel::fw::os {

namespace {

// strerror_r comes in two shapes (GNU answers a pointer, XSI fills the buffer); take either.
[[maybe_unused]] const char* message_of(const char* answer, const char*) { return answer; }
[[maybe_unused]] const char* message_of(int answer, const char* buffer) {
  return answer == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string system_error_text(int code) {
  char buffer[256] = {};
  std::string text = message_of(::strerror_r(code, buffer, sizeof buffer), buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace ostrel::fw::os
