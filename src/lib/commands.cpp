#include "src/lib/commands.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "framework/os/directory.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/mounts.hpp"
#include "framework/os/unicode.hpp"
#include "src/lib/certificates.hpp"
#include "src/lib/path_rules.hpp"
#include "src/lib/pending_files.hpp"

namespace ostrel {

namespace {

// A listed entry with its lower-cased name, computed once rather than on every comparison.
struct Listed {
  FileEntry entry;
  std::string key;
};

// Folders first, then lower-cased names byte by byte (a prefix before the longer name).
bool compare_entries(const Listed& a, const Listed& b) {
  if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
  return a.key < b.key;
}

bool is_left_out(std::string_view raw_name) {
  // Judged on the stored bytes, so a dot name stays hidden even when the rest of it is not UTF-8.
  return raw_name.empty() || raw_name.front() == '.' || raw_name.front() == '$';
}

template <typename T>
fw::Json to_json_list(const std::vector<T>& items) {
  fw::Json list = fw::Json::array();
  for (const T& item : items) list.push_back(item);
  return list;
}

}  // namespace

fw::CommandResult read_pdf_bytes(const std::string& path) {
  try {
    return fw::CommandResult::bytes(fw::os::read_whole_file_sealed(path));
  } catch (const fw::os::SystemError& e) {
    return fw::CommandResult::error(std::string("Failed to read file: ") + e.what());
  }
}

std::string get_file_name(const std::string& path) { return file_name_of(path).value_or("Unknown"); }

fw::CommandResult save_file(const std::string& path, std::span<const std::uint8_t> data, int source) {
  try {
    fw::os::write_file_atomically(path, data, source);
    return fw::CommandResult::null();
  } catch (const fw::os::SystemError& e) {
    return fw::CommandResult::error(std::string("Failed to write file: ") + e.what());
  }
}

std::vector<FileEntry> get_drives() {
  std::vector<FileEntry> drives;
  for (const fw::os::DriveRoot& root : fw::os::list_drive_roots()) {
    drives.push_back({"Disk (" + root.label + ")", root.path, true, 0});
  }
  return drives;
}

fw::CommandResult list_directory(const std::string& path) {
  std::vector<fw::os::DirEntry> found;
  try {
    found = fw::os::read_directory(path);
  } catch (const fw::os::SystemError& e) {
    return fw::CommandResult::error(e.what());
  }
  std::vector<Listed> listed;
  for (fw::os::DirEntry& e : found) {
    if (is_left_out(e.name)) continue;
    std::string name = fw::os::is_valid_utf8(e.name) ? e.name : "Unknown";
    std::string key = fw::os::to_lower(name);
    if (!e.is_dir && !key.ends_with(".pdf")) continue;
    std::string entry_path = fw::os::replace_invalid_utf8(join_entry_path(path, e.name));
    listed.push_back({{std::move(name), std::move(entry_path), e.is_dir, e.size}, std::move(key)});
  }
  // Stable: names equal once lower-cased keep the system's order.
  std::stable_sort(listed.begin(), listed.end(), compare_entries);
  fw::Json list = fw::Json::array();
  for (const Listed& l : listed) list.push_back(l.entry);
  return fw::CommandResult::json(std::move(list));
}

std::string get_parent_dir(const std::string& path) { return parent_of(path).value_or(path); }

std::vector<std::string> get_pending_files(PendingFiles& pending) { return pending.drain(); }

std::optional<fw::CommandResult> invoke_handler(const fw::Invoke& invoke) {
  using Body = fw::CommandResult (*)(const fw::Invoke&);
  // Arguments are read in the order the page's contract lists them: the first bad one is the one refused.
  static constexpr std::array<std::pair<std::string_view, Body>, 8> commands{{
      {"read_pdf_bytes", [](const fw::Invoke& inv) { return read_pdf_bytes(inv.arg_string("path")); }},
      {"get_file_name",
       [](const fw::Invoke& inv) { return fw::CommandResult::json(get_file_name(inv.arg_string("path"))); }},
      {"save_file",
       [](const fw::Invoke& inv) {
         std::string path = inv.arg_string("path");
         // A view of the received bytes, not a copy: the body outlives this synchronous command.
         fw::Bytes storage;
         return save_file(path, inv.arg_byte_view("data", storage), inv.arg_byte_file("data"));
       }},
      {"get_drives", [](const fw::Invoke&) { return fw::CommandResult::json(to_json_list(get_drives())); }},
      {"list_directory", [](const fw::Invoke& inv) { return list_directory(inv.arg_string("path")); }},
      {"get_parent_dir",
       [](const fw::Invoke& inv) { return fw::CommandResult::json(get_parent_dir(inv.arg_string("path"))); }},
      {"get_pending_files",
       [](const fw::Invoke& inv) {
         if (!inv.state) return fw::CommandResult::error("get_pending_files needs the managed PendingFiles, and none is registered");
         return fw::CommandResult::json(to_json_list(get_pending_files(inv.state->get<PendingFiles>())));
       }},
      {"list_system_certificates", [](const fw::Invoke& inv) { return list_system_certificates(inv); }},
  }};
  for (const auto& [name, body] : commands) {
    if (invoke.command == name) return body(invoke);
  }
  return std::nullopt;
}

}  // namespace ostrel
