#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback) {
  return std::make_unique<NamedPlugin>("single-instance");
}

}  // namespace ostrel::fw
