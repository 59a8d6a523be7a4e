#include <exception>

#include "framework/app_handle.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

namespace {

class ProcessPlugin final : public NamedPlugin {
 public:
  ProcessPlugin() : NamedPlugin("process") {}

  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    if (!inv.app) return false;
    if (command == "restart") {
      // On success the process is replaced and nothing answers; a failure keeps the window running.
      try {
        inv.app->restart();
      } catch (const std::exception& e) {
        respond(CommandResult::error(e.what()));
        return true;
      }
      respond(CommandResult::null());
      return true;
    }
    if (command == "exit") {
      const Json code = inv.args.value("code", Json(0));
      inv.app->exit(code.is_number_integer() ? code.get<int>() : 0);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace ostrel::fw
