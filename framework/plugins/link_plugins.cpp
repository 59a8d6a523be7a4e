// The opener and shell plugins. The shell's page script turns a click on a link opening a new window
// into its open call, which nothing grants. The opener adds no script: it would act only on a click
// the shell's script had not taken, and that script takes every one first.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>

#include "framework/app_handle.hpp"
#include "framework/os/error_text.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

namespace {

const char* kShellLinkScript = R"js((() => {
  window.addEventListener('click', (e) => {
    const a = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!a || a.target !== '_blank' || e.defaultPrevented) return;
    e.preventDefault();
    const ipc = window.__OSTREL_IPC__;
    if (ipc) ipc.invoke('plugin:shell|open', { path: a.href }).catch((err) => console.error(err));
  }, true);
})();)js";

// "mailto:*"-style patterns: a literal prefix followed by one trailing wildcard.
bool url_in_scope(const std::string& url, const GlobalScope* scope) {
  if (!scope) return false;
  auto matches = [&](const Json& entry) {
    std::string pattern = entry.is_object() ? entry.value("url", std::string()) : std::string();
    if (pattern.empty()) return false;
    if (pattern.back() == '*') return url.starts_with(pattern.substr(0, pattern.size() - 1));
    return url == pattern;
  };
  for (const Json& d : scope->denied) {
    if (matches(d)) return false;
  }
  for (const Json& a : scope->allowed) {
    if (matches(a)) return true;
  }
  return false;
}

// Opens the folder that holds `path` in the user's file manager. Only a folder is handed on: the
// default application of anything else (a file named as the parent) would open that file instead.
CommandResult reveal_item_in_dir(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  if (!parent) return CommandResult::error("Cannot reveal " + path + ": it has no parent folder");
  char* parent_path = g_file_get_path(parent);
  char* u = g_file_get_uri(parent);
  std::string folder = parent_path ? parent_path : "";
  std::string uri = u ? u : "";
  g_free(parent_path);
  g_free(u);
  g_object_unref(parent);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return CommandResult::error("Cannot reveal " + path + ": " + os::system_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return CommandResult::error("Cannot reveal " + path + ": " + folder + " is not a folder");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = "Cannot reveal " + path + ": " + (error ? error->message : "no application opens folders");
    g_clear_error(&error);
    return CommandResult::error(text);
  }
  return CommandResult::null();
}

class OpenerPlugin final : public NamedPlugin {
 public:
  OpenerPlugin() : NamedPlugin("opener") {}

  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    if (command == "open_url") {
      std::string url = inv.arg_string("url");
      const GlobalScope* scope = inv.app ? inv.app->context().authority->global_scope("opener") : nullptr;
      if (!url_in_scope(url, scope)) {
        respond(CommandResult::error("Opening " + url + " is not allowed"));
        return true;
      }
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "failed to open url";
        g_clear_error(&error);
        respond(CommandResult::error(text));
        return true;
      }
      respond(CommandResult::null());
      return true;
    }
    if (command == "reveal_item_in_dir") {
      respond(reveal_item_in_dir(inv.arg_string("path")));
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

// Nothing of the shell is granted: its commands never pass the access check.
std::unique_ptr<Plugin> shell_plugin() {
  return std::make_unique<NamedPlugin>("shell", std::vector<std::string>{kShellLinkScript});
}

}  // namespace ostrel::fw
