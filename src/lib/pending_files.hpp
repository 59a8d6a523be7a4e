#pragma once
// The PDF paths of the command line, kept until the page asks for them.
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

class PendingFiles {
 public:
  explicit PendingFiles(std::vector<std::string> paths);

  // All queued paths in their order; the queue is empty afterwards and takes nothing more.
  std::vector<std::string> drain();

  // Appends `paths` while the page has not drained the queue yet (it has no listener for a hand-off
  // then); answers false, adding nothing, once it has.
  bool add_if_not_drained(const std::vector<std::string>& paths);

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
  bool drained_ = false;
};

}  // namespace ostrel
