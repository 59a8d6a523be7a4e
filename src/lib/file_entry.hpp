#pragma once
// One drive or folder entry as the page's file browser receives it.
#include <cstdint>
#include <string>

#include "framework/json.hpp"

namespace ostrel {

struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;     // a drive or a folder; a link to a folder is not one
  std::uint64_t size = 0;  // bytes; 0 for a drive

  bool operator==(const FileEntry&) const = default;
};

// Keys in declaration order: the page and its tests read the records as they are declared.
inline void to_json(fw::Json& j, const FileEntry& e) {
  j = fw::Json::object();
  j["name"] = e.name;
  j["path"] = e.path;
  j["is_dir"] = e.is_dir;
  j["size"] = e.size;
}

}  // namespace ostrel
