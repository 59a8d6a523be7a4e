// Plugins whose commands are not served yet in this build: registered and initialised in order, and
// any call to them answers "Command … not found".
#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

std::unique_ptr<Plugin> store_plugin() { return std::make_unique<NamedPlugin>("store"); }
std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<NamedPlugin>("dialog"); }
std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<NamedPlugin>("fs"); }
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<NamedPlugin>("updater"); }
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback) {
  return std::make_unique<NamedPlugin>("single-instance");
}

}  // namespace ostrel::fw
