#pragma once
// Failures of the OS layer, carrying the text the host shows for them.
#include <stdexcept>
#include <string>

namespace ostrel::fw::os {

// The system's message for an errno value, then " (os error ", the value and ")".
std::string system_error_text(int code);

// A failed system call. what() is system_error_text(code()); a failure without a system code
// (code() == 0) carries its own description instead.
class SystemError : public std::runtime_error {
 public:
  explicit SystemError(int code) : std::runtime_error(system_error_text(code)), code_(code) {}
  int code() const noexcept { return code_; }

  // The system accepted none of the remaining bytes of a write.
  static SystemError short_write() { return SystemError(0, "failed to write whole buffer"); }
  // The path names something other than a file or a folder: `kind` says what ("a named pipe", ...).
  static SystemError not_a_regular_file(const std::string& kind) {
    return SystemError(0, "not a regular file but " + kind);
  }

 private:
  SystemError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code_;
};

}  // namespace ostrel::fw::os
