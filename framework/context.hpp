#pragma once
// The application context: description, assets, package record, access authority, window icon.
#include <memory>

#include "framework/acl.hpp"
#include "framework/assets.hpp"
#include "framework/config.hpp"

namespace ostrel::fw {

struct Context {
  AppConfig config;
  Assets assets;
  PackageInfo package;
  std::shared_ptr<const Authority> authority;
  Icon default_window_icon;
};

}  // namespace ostrel::fw
