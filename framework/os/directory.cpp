/*
 * Lists a folder in two layers: a reader that answers one step per call from an open stream, and a
 * loop that gathers steps into a vector. The loop sees the reader only through a callback. Failing
 * to open throws, but a failure while reading is an ordinary step, so a list can come back
 * partial.
 */
#include "framework/os/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "framework/os/error_text.hpp"

namespace ostrel::fw::os {

DirectoryReader::DirectoryReader(const std::string& path) {
  if (path.empty()) throw SystemError(ENOENT);
  dir_.reset(::opendir(path.c_str()));
  if (!dir_) throw SystemError(errno);
}

DirStep DirectoryReader::next() {
  for (;;) {
    // readdir answers null both at the end and on failure; only errno tells them apart, and a
    // value left by an earlier fstatat would make the end look like a failure.
    errno = 0;
    const dirent* d = ::readdir(dir_.get());
    if (!d) return {errno == 0 ? DirStep::Kind::end : DirStep::Kind::failed, {}};
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;

    DirEntry entry;
    entry.name = d->d_name;
    struct stat st {};
    if (::fstatat(::dirfd(dir_.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.is_link = S_ISLNK(st.st_mode);
      entry.size = static_cast<std::uint64_t>(st.st_size);
    } else if (d->d_type != DT_UNKNOWN) {
      // A folder that may be read but not searched still names its entries and their kinds.
      entry.is_dir = d->d_type == DT_DIR;
      entry.is_link = d->d_type == DT_LNK;
    } else {
      continue;  // gone since it was read, or nothing known about it
    }
    return {DirStep::Kind::entry, std::move(entry)};
  }
}

std::vector<DirEntry> collect_entries(const std::function<DirStep()>& next_step) {
  std::vector<DirEntry> entries;
  int failures_in_row = 0;
  for (;;) {
    DirStep step = next_step();
    switch (step.kind) {
      case DirStep::Kind::end:
        return entries;
      case DirStep::Kind::failed:
        // Failed, entry, failed, failed counts 1, 0, 1, 2 and returns the one entry.
        if (++failures_in_row == 2) return entries;
        break;
      case DirStep::Kind::entry:
        failures_in_row = 0;
        entries.push_back(std::move(step.entry));
        break;
    }
  }
}

std::vector<DirEntry> read_directory(const std::string& path) {
  DirectoryReader reader(path);
  return collect_entries([&] { return reader.next(); });
}

}  // namespace ostrel::fw::os
