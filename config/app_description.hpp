#pragma once
// The compiled-in application description and the context built from it.
#include <span>

#include "framework/assets.hpp"
#include "framework/context.hpp"

namespace ostrel {

// The front end as embedded at build time.
std::span<const fw::EmbeddedAsset> embedded_assets();

fw::AppConfig app_config();
fw::PackageInfo package_info();
fw::Icon default_window_icon();

// Description, assets, package record, access authority, window icon — in that order.
fw::Context build_app_context(fw::Assets assets);

}  // namespace ostrel
