#pragma once
// Folder enumeration: names as the system holds them, with what lstat says about each.
#include <dirent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::fw::os {

struct DirEntry {
  std::string name;        // the bytes as stored; not necessarily UTF-8
  bool is_dir = false;     // a folder itself; a link to a folder is not one
  bool is_link = false;
  std::uint64_t size = 0;  // what the entry itself reports (for a link, the link, not what it leads to)
};

// One step of an enumeration.
struct DirStep {
  enum class Kind { entry, end, failed };  // failed: the system could not report the next entry
  Kind kind = Kind::end;
  DirEntry entry;
};

class DirectoryReader {
 public:
  // Throws SystemError; an empty path is ENOENT without asking the system.
  explicit DirectoryReader(const std::string& path);
  // The next entry in the system's order; "." and ".." are not reported.
  DirStep next();

 private:
  struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, Closer> dir_;
};

// Takes steps until the end. A failed step is skipped, but the second failure in a row ends the
// enumeration with what it has: a folder whose reads keep failing must not hold the caller forever.
std::vector<DirEntry> collect_entries(const std::function<DirStep()>& next_step);

// Every entry of the folder at `path`, in the system's order. Throws SystemError when it cannot be opened.
std::vector<DirEntry> read_directory(const std::string& path);

}  // namespace ostrel::fw::os
