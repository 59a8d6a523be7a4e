/*
 * Turns constants fixed at build time into the values the framework starts from: window and plugin
 * settings, the package record and the icon pixels. Each function returns a fresh value and keeps
 * no state; build_app_context() calls the others, takes over the caller's assets and adds the
 * authority from build_authority(). Compilation stops when the build supplies no update endpoint.
 */
#include "config/app_description.hpp"

#include <cstdint>

#include "config/capability.hpp"

#ifndef OSTREL_UPDATE_ENDPOINT
#error "OSTREL_UPDATE_ENDPOINT is set by the build"
#endif

namespace ostrel {

// The extern matters: a const at namespace scope would otherwise have internal linkage and need
// its initialiser here.
extern const std::uint8_t window_icon_rgba[1024];

fw::AppConfig app_config() {
  fw::AppConfig c;
  c.product_name = "Ostrel";
  // package_info() holds the same version as separate numbers, so a new version has to be entered
  // in both places.
  c.version = "0.1.6";
  c.identifier = "com.ostrel.app";

  fw::WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = "Ostrel";
  w.width = 1280;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.center = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = false;
  w.shadow = true;
  w.visible = true;
  w.focus = w.focusable = true;
  w.fullscreen = w.maximized = false;
  w.transparent = false;
  w.drag_drop_enabled = false;
  w.zoom_hotkeys_enabled = false;
  w.use_https_scheme = false;
  w.incognito = false;
  c.windows.push_back(w);

  c.frontend_dist = "../dist";
  c.dev_url = "http://localhost:1420/";
  c.use_dev_server = OSTREL_USE_DEV_SERVER;
  c.with_global_api = false;
  // The PNG sizes of this platform in place of the .icns and .ico files, the 256-pixel image as the
  // 128-pixel one's double size, the 16-pixel one that the window icon is.
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/256x256.png", "icons/16x16.png"};
  c.plugins.emplace("updater", fw::Json{{"endpoints", fw::Json::array({OSTREL_UPDATE_ENDPOINT})},
                                        {"pubkey", OSTREL_UPDATE_PUBKEY}});
  return c;
}

fw::PackageInfo package_info() {
  fw::PackageInfo p;
  p.name = "Ostrel";
  p.version = fw::SemVer{0, 1, 6, "", ""};
  p.authors = "Ostrel";
  p.description = "Ostrel - Professional PDF Manager";
  p.crate_name = "ostrel";
  return p;
}

fw::Icon default_window_icon() {
  fw::Icon icon;
  icon.width = icon.height = 16;
  // 16 x 16 pixels at 4 bytes each are the 1024 bytes copied; another icon size changes this
  // length and the declaration too.
  icon.rgba.assign(window_icon_rgba, window_icon_rgba + 1024);
  return icon;
}

fw::Context build_app_context(fw::Assets assets) {
  fw::Context ctx;
  ctx.config = app_config();
  ctx.assets = std::move(assets);
  ctx.package = package_info();
  ctx.authority = build_authority();
  ctx.default_window_icon = default_window_icon();
  return ctx;
}

}  // namespace ostrel
