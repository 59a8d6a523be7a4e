#pragma once
// Assembles an application: plugins in order, managed state, the command dispatcher, then the build.
// All of it on the main thread, the thread that then runs the event loop (App::run).
#include <memory>
#include <string>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/context.hpp"
#include "framework/invoke.hpp"
#include "framework/plugin.hpp"
#include "framework/state.hpp"

namespace ostrel::fw {

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop until the last window has closed; answers the process exit code.
  virtual int run() = 0;
  virtual AppHandle& handle() = 0;
};

struct BuildOptions {
  bool automation = false;  // allow a WebDriver session to drive window `main`
};

class Builder {
 public:
  Builder();  // draws the IPC bridge's invoke key from the system random source
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Builder& plugin(std::unique_ptr<Plugin> p);
  template <typename T, typename... Args>
  Builder& manage(Args&&... args) {
    state_->manage<T>(std::forward<Args>(args)...);
    log_.push_back("state:" + demangle(typeid(T).name()));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& options(BuildOptions o);

  // Initialises the plugins in order (a plugin may end the process here), then starts the toolkit, and
  // answers the application. Throws std::runtime_error when the toolkit cannot start.
  std::unique_ptr<App> build(Context context);

  const std::string& invoke_key() const { return invoke_key_; }
  std::vector<std::string> plugin_names() const;
  // What was added, in order: "plugin:<name>", "state:<type>", "invoke_handler".
  const std::vector<std::string>& assembly_log() const { return log_; }
  StateRegistry& state() { return *state_; }

 private:
  std::string invoke_key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<StateRegistry> state_;
  InvokeHandler handler_;
  BuildOptions options_;
  std::vector<std::string> log_;
};

}  // namespace ostrel::fw
