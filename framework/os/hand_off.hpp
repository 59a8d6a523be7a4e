#pragma once
// The message in which a later start hands its working directory and arguments to the running
// instance, and the running instance's answer.
//
// Frame: the tag (unsigned 32-bit, little-endian), the payload's length in bytes (the same form), then
// the payload: the working directory and each argument in order, each followed by one NUL byte. NUL is
// the one byte no path or argument can hold, so every field arrives whole. The answer is one byte,
// kHandOffHandled, written once the running instance has dealt with the message.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::fw::os {

inline constexpr std::uint32_t kHandOffTag = 1542;
inline constexpr unsigned char kHandOffHandled = 1;
// Far above what a command line can hold; a longer claim is a broken frame.
inline constexpr std::size_t kMaxHandOffPayload = 16u << 20;

struct HandOffMessage {
  std::uint32_t tag = 0;
  std::string cwd;
  std::vector<std::string> args;
};

std::string encode_hand_off(std::uint32_t tag, const std::string& cwd, const std::vector<std::string>& args);

// Collects one frame from the bytes as they arrive.
class HandOffReader {
 public:
  enum class State { incomplete, complete, invalid };

  // Takes the next bytes. Bytes after a complete frame, or a payload claimed longer than
  // kMaxHandOffPayload, make the frame invalid.
  State feed(const void* data, std::size_t size);
  State state() const { return state_; }

  // The complete frame, fields decoded as UTF-8 with each ill-formed sequence replaced by U+FFFD. A
  // payload whose last field lacks its NUL still yields that field; an empty payload yields an empty
  // working directory and no arguments.
  HandOffMessage message() const;

 private:
  std::string bytes_;
  State state_ = State::incomplete;
};

enum class HandOffOutcome {
  handled,     // the other end answered kHandOffHandled
  unanswered,  // it belongs to another user (it is sent nothing), closed without answering, or answered
               // anything else
  timed_out,   // it took the frame or the answer no further within the time limit
};

// Sends `frame` over the connected socket `fd` and waits for the answer, at most `limit` for each of
// the two: a running instance that is stuck must not hold a start up for ever.
HandOffOutcome exchange_hand_off(int fd, const std::string& frame, std::chrono::milliseconds limit);

// This process's working directory, or "" when it cannot be had.
std::string current_directory();

// This process's arguments as the kernel holds them, element 0 first.
std::vector<std::string> own_arguments();

}  // namespace ostrel::fw::os
