#pragma once
// The update package: a gzip-compressed tar archive that holds the new executable at its top level, and
// may hold the programs that come with it.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::fw::update {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One regular file the package may carry at its top level, and where its bytes go.
struct PackageMember {
  std::string name;  // "ostrel"; "./ostrel" in the archive names it too
  int out_fd = -1;
  bool found = false;
  std::uint64_t size = 0;
};

// No member of ours comes near this; a size field beyond it is damage or an attack.
inline constexpr std::uint64_t kMaxMemberSize = 1ull << 30;

// Reads the archive in `archive_fd` from its start and writes each member's file to its `out_fd`. The
// whole archive is read, and refused when any entry's path (or link target) would leave the folder it
// is unpacked in, when it is damaged or cut short, when a member is not a regular file, is empty, is
// larger than kMaxMemberSize or appears more than once. Members the package lacks stay `found == false`.
// Throws ArchiveError.
void extract_members(int archive_fd, std::vector<PackageMember>& members);

}  // namespace ostrel::fw::update
