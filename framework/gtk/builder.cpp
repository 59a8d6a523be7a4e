/*
 * Collects plugins, the command handler and options, then moves them into a GtkApp and starts its
 * plugins. A builder builds once, since build leaves its plugin list and state moved out.
 */
#include "framework/builder.hpp"

#include <cstdio>

#include "framework/gtk/runtime.hpp"
#include "framework/os/random.hpp"

namespace ostrel::fw {

Builder::Builder() : invoke_key_(os::random_hex(16)), state_(std::make_unique<StateRegistry>()) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  // The name is read first, because the move below leaves `p` null.
  log_.push_back("plugin:" + p->name());
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  log_.push_back("invoke_handler");
  return *this;
}

Builder& Builder::options(BuildOptions o) {
  options_ = o;
  return *this;
}

std::vector<std::string> Builder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& p : plugins_) names.push_back(p->name());
  return names;
}

std::unique_ptr<App> Builder::build(Context context) {
  auto app = std::make_unique<gtk::GtkApp>(std::move(context), std::move(plugins_), std::move(state_),
                                           std::move(handler_), invoke_key_, options_);
  // May throw, for instance without a display; the half-started app is then destroyed.
  app->initialize_plugins();
  return app;
}

}  // namespace ostrel::fw
