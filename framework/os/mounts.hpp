#pragma once
// The roots a user can browse from: the file-system root and the mounted volumes.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::fw::os {

struct DriveRoot {
  std::string label;  // what the drive list shows between "Disk (" and ")"
  std::string path;
};

// Mount points of a mount table in the format of /proc/self/mounts (octal escapes decoded), in table order.
std::vector<std::string> parse_mount_points(std::string_view table);

// The mount points of removable and manually mounted volumes: at or below /media, /run/media and /mnt,
// each once, sorted by their bytes.
std::vector<std::string> volume_mount_points(std::string_view table);

// "/" first, then the volumes of /proc/self/mounts; each only when it can be queried and its path is
// UTF-8 (a path that cannot be sent to the page intact could not be listed anyway). Never fails.
std::vector<DriveRoot> list_drive_roots();

}  // namespace ostrel::fw::os
