#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/os/hand_off.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"
#include "framework/plugins/update_install.hpp"

namespace ostrel::fw {

namespace {

// The new process's arguments: this one's options, then the documents to open again in place of the
// command line's own (some of which may have been closed since). A relative path that begins with "-"
// is written with "./" before it, so it is never taken for an option.
std::vector<std::string> restart_arguments(const std::vector<std::string>& documents) {
  std::vector<std::string> args;
  const std::vector<std::string> own = os::own_arguments();
  for (std::size_t i = 1; i < own.size(); ++i) {
    if (own[i].starts_with("-")) args.push_back(own[i]);
  }
  for (const std::string& path : documents) {
    if (path.empty() || path.find('\0') != std::string::npos) continue;
    args.push_back(path.front() == '-' ? "./" + path : path);
  }
  return args;
}

class ProcessPlugin final : public NamedPlugin {
 public:
  ProcessPlugin() : NamedPlugin("process") {}

  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    if (!inv.app) return false;
    if (command == "restart") {
      std::optional<std::vector<std::string>> documents;
      if (inv.args.is_object() && inv.args.contains("paths") && !inv.args["paths"].is_null()) {
        const Json& paths = inv.args["paths"];
        if (!paths.is_array()) throw InvalidArgs(invalid_args_text("paths", inv.command, "must be a list of paths"));
        documents.emplace();
        for (const Json& p : paths) {
          if (!p.is_string()) throw InvalidArgs(invalid_args_text("paths", inv.command, "must be a list of paths"));
          documents->push_back(p.get<std::string>());
        }
      }
      // On success the process is replaced and nothing answers; a failure keeps the window running.
      try {
        if (documents) {
          inv.app->restart_with(restart_arguments(*documents));
        } else {
          inv.app->restart();
        }
      } catch (const std::exception& e) {
        respond(CommandResult::error(e.what() + put_back_update(*inv.app)));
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

 private:
  // An update installed for this restart is taken back when the restart fails, so the program on disk
  // is again the one that is running.
  static std::string put_back_update(AppHandle& app) {
    auto* installed = app.state().try_get<update::InstalledUpdate>();
    if (!installed || installed->replaced.empty()) return {};
    const std::string failures = update::roll_back(*installed);
    installed->replaced.clear();
    return failures.empty() ? "; the update was taken back" : "; the update could not be taken back: " + failures;
  }
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace ostrel::fw
