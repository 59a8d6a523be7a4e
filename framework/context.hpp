#pragma once
// The application context: description, assets, package record, access authority, window icon. Built
// on a thread of its own before the application, then handed over and only read, on any thread.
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
