#include "src/lib/pending_files.hpp"

#include <utility>

namespace ostrel {

PendingFiles::PendingFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}

std::vector<std::string> PendingFiles::drain() {
  std::vector<std::string> taken;
  {
    // Only the move happens under the lock; nothing there can fail.
    std::lock_guard lock(mutex_);
    taken.swap(paths_);
    drained_ = true;
  }
  return taken;
}

bool PendingFiles::add_if_not_drained(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  if (drained_) return false;
  paths_.insert(paths_.end(), paths.begin(), paths.end());
  return true;
}

}  // namespace ostrel
