#pragma once
// What the framework is told about the application before anything runs (filled by config/), read on
// the main thread while the application is built and its window created. A field marked "not read"
// belongs to the description but changes nothing here: the behaviour it names is fixed on this
// platform, as its comment says.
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
  bool resizable = true, closable = true;
  // Not read: GTK has no switch for either, so a window can always be maximized and minimized.
  bool maximizable = true, minimizable = true;
  bool decorations = true;
  bool shadow = true;  // a frameless window's drop shadow, where the window manager composites
  bool visible = true;
  bool focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  // Not read: true would ask for a window that shows through where the page is transparent.
  bool transparent = false;
  // Not read: files dropped from outside and drags inside the page always reach the page.
  bool drag_drop_enabled = true;
  // Not read: the web view's own zoom keys are always off, so the page gets Ctrl+"=" and Ctrl+"-".
  bool zoom_hotkeys_enabled = false;
  // Not read: the page is always on the framework's own origin (ostrel://localhost).
  bool use_https_scheme = false;
  // Not read: true would give the web view a profile that keeps nothing; it keeps an ordinary one.
  bool incognito = false;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;  // not read
  std::string description;  // not read
  std::string crate_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Front end: where development builds load the page from; release builds serve the embedded assets.
  // Not read at run time: the build embeds this folder (OSTREL_DIST_DIR).
  std::string frontend_dist;
  std::string dev_url;
  bool use_dev_server = false;
  // Not read: the framework never publishes its page interface as a global; the page has its own.
  bool with_global_api = false;
  // The application's icon files, relative to the source folder. Not read at run time: the install
  // target installs them.
  std::vector<std::string> bundle_icons;
  std::map<std::string, Json> plugins;  // plugin configuration by plugin name
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};

}  // namespace ostrel::fw
