/*
 * Turns the text of the kernel's mount table into the list of folders to browse from. The text is
 * split into lines and fields and its escapes are decoded before the paths are compared with the
 * volume folders, so the comparison sees real names. The parsing works on text alone;
 * list_drive_roots reads the table and queries each path, and keeps the root as a candidate when
 * the table cannot be read.
 */
#include "framework/os/mounts.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/unicode.hpp"

namespace ostrel::fw::os {

namespace {

// The kernel writes space, tab, newline and backslash in a mount point as \ and three octal digits.
std::string unescape_octal(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    // A backslash without three octal digits after it is copied as it stands. With them, \040
    // gives 0 << 6 | 4 << 3 | 0 = 32, a space.
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool at_or_below(std::string_view path, std::string_view folder) {
  // For the folder /media, both /media and /media/usb match but /mediafiles does not. The size
  // test keeps the index in range.
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::vector<std::string> parse_mount_points(std::string_view table) {
  std::vector<std::string> points;
  while (!table.empty()) {
    auto eol = table.find('\n');
    std::string_view line = table.substr(0, eol);
    // The last line may lack its newline; npos + 1 would wrap to 0 and the loop would never end.
    table = eol == std::string_view::npos ? std::string_view{} : table.substr(eol + 1);
    // Fields: device, mount point, type, options, ...
    auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) continue;
    std::string_view rest = line.substr(first_space + 1);
    std::string_view field = rest.substr(0, rest.find(' '));
    if (!field.empty()) points.push_back(unescape_octal(field));
  }
  return points;
}

std::vector<std::string> volume_mount_points(std::string_view table) {
  std::vector<std::string> volumes;
  for (std::string& point : parse_mount_points(table)) {
    if (at_or_below(point, "/media") || at_or_below(point, "/run/media") || at_or_below(point, "/mnt")) {
      volumes.push_back(std::move(point));
    }
  }
  std::sort(volumes.begin(), volumes.end());
  // unique drops only equal neighbours, so the sort must come first.
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  return volumes;
}

std::vector<DriveRoot> list_drive_roots() {
  std::vector<std::string> candidates{"/"};
  try {
    std::vector<std::uint8_t> table = read_whole_file("/proc/self/mounts");
    auto volumes = volume_mount_points(std::string_view(reinterpret_cast<const char*>(table.data()), table.size()));
    candidates.insert(candidates.end(), volumes.begin(), volumes.end());
  } catch (const SystemError&) {
    // Without a mount table the root alone is still a drive.
  }
  std::vector<DriveRoot> roots;
  for (const std::string& path : candidates) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && is_valid_utf8(path)) roots.push_back({path, path});
  }
  return roots;
}

}  // namespace ostrel::fw::os
