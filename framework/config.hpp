#pragma once
// What the framework is told about the application before anything runs (filled by config/).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.hpp"

namespace ostrel::fw {

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool transparent = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool incognito = false;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Front end: where development builds load the page from; release builds serve the embedded assets.
  std::string frontend_dist;
  std::string dev_url;
  bool use_dev_server = false;
  bool with_global_api = false;
  std::vector<std::string> bundle_icons;
  std::map<std::string, Json> plugins;  // plugin configuration by plugin name
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};

}  // namespace ostrel::fw
