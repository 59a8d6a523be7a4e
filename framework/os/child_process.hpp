#pragma once
// Runs a program to its end and collects what it printed, for host commands that ask a helper program.
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::fw::os {

struct ChildOutput {
  // The exit code; -1 when a signal ended the child.
  int exit_code = -1;
  // The signal that ended the child; 0 when it exited.
  int signal = 0;
  std::string out;
  std::string err;
};

// Thrown when the child cannot be started or its output cannot be collected.
class ChildError : public std::exception {
 public:
  // Callers with texts of their own for a child that ran too long tell that case by it.
  enum class Reason { failed, time_limit };

  explicit ChildError(std::string text, Reason reason = Reason::failed) : text_(std::move(text)), reason_(reason) {}
  const char* what() const noexcept override { return text_.c_str(); }
  Reason reason() const noexcept { return reason_; }

 private:
  std::string text_;
  Reason reason_;
};

// Starts `program` (searched on PATH when it holds no slash) with exactly `args`, no shell, standard input
// on /dev/null, working directory and environment inherited; drains standard output and standard error
// together so neither pipe can stall the child, then waits for it. When both outputs together pass
// `output_limit` bytes, or the child has not exited with both pipes closed within `time_limit`, the child
// and every process it started in its process group are killed and ChildError says so: a runaway or hung
// helper can neither exhaust the host's memory nor hold the caller's thread. ChildError's text is
// "program not found" when there is no such program, else the system error text. A program file that is
// busy (ETXTBSY: just written, and still open in a child another thread is starting) is tried again for
// about a second before that counts as a failure.
ChildOutput run_child(const std::string& program, const std::vector<std::string>& args, std::size_t output_limit,
                      std::chrono::milliseconds time_limit);

}  // namespace ostrel::fw::os
