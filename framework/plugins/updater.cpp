#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

// Registered and initialised in order; its commands answer "Command … not found" until served.
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<NamedPlugin>("updater"); }

}  // namespace ostrel::fw
