#pragma once
// Where the store plugin keeps its files, and which store paths it takes.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::fw {

// Why a store path from the page is refused, or nullopt when it is a relative path naming a file inside
// the data folder (no leading "/", no ".." component, not ending in "/" or ".").
std::optional<std::string> store_path_refusal(std::string_view path);

// An accepted store path in one spelling ("./a//b.json" -> "a/b.json"), so each file has one open store.
std::string store_path_key(std::string_view path);

// The user's data folder for the application `identifier`: $XDG_DATA_HOME (or ~/.local/share)/identifier.
std::string store_data_folder(const std::string& identifier);

}  // namespace ostrel::fw
