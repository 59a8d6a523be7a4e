#pragma once
// The update package: a gzip-compressed tar archive that holds the new executable at its top level.
#include <stdexcept>
#include <string>

namespace ostrel::fw::update {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the archive in `archive_fd` from its start and writes the regular file named `executable`
// ("ostrel" or "./ostrel") to `out_fd`. The whole archive is read, and refused when any member's path
// (or link target) would leave the folder it is unpacked in, when it is damaged or cut short, or when
// it holds no such file or more than one. Throws ArchiveError.
void extract_executable(int archive_fd, const std::string& executable, int out_fd);

}  // namespace ostrel::fw::update
