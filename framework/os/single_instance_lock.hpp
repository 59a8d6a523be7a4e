#pragma once
// The per-user folder and lock that make one process the running instance of an application.
#include <optional>
#include <string>
#include <utility>

#include "framework/os/unique_fd.hpp"

namespace ostrel::fw::os {

// Where the lock and the hand-off socket live: $XDG_RUNTIME_DIR when it names a folder of ours that
// nobody else may enter; otherwise /tmp/<identifier>-<uid>, created with mode 0700 and checked to be
// ours (a folder someone else made there is refused, since it would let them answer our hand-offs).
// Throws SystemError when no such folder can be had.
std::string user_runtime_dir(const std::string& identifier);

// An exclusive flock on a file. The kernel drops it when the process ends, however it ends, so an
// instance that crashed never blocks the next start.
class InstanceLock {
 public:
  // The lock, or nothing when another process holds it. Throws SystemError when the file cannot be
  // opened or belongs to someone else.
  static std::optional<InstanceLock> try_acquire(const std::string& path);

  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) noexcept = default;
  ~InstanceLock();

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  // The file itself stays: removing it would let a starter that opened the old file and one that
  // creates a new one both hold "the" lock.
  UniqueFd fd_;
};

}  // namespace ostrel::fw::os
