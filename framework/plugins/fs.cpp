#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

// Registered and initialised in order; its commands answer "Command … not found" until served.
std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<NamedPlugin>("fs"); }

}  // namespace ostrel::fw
