#pragma once
// A plugin: initialised in order during the build, may add page scripts and serve commands of its namespace.
// Every member is called on the main thread.
#include <functional>
#include <string>
#include <vector>

#include "framework/invoke.hpp"

namespace ostrel::fw {

class AppHandle;

using Respond = std::function<void(CommandResult)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called during the build, in the order plugins were added. May end the process (single instance).
  virtual void initialize(AppHandle& app) { (void)app; }
  // Scripts injected at document start into every page the window loads.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Serve `command` of this plugin's namespace; answer through `respond` once, now or later, from any
  // thread (the answer reaches the page from the main thread). Return false when the command is not
  // one of this plugin's, having answered nothing: the page then gets "Command {} not found".
  virtual bool handle(const std::string& command, const Invoke& inv, Respond respond) {
    (void)command; (void)inv; (void)respond;
    return false;
  }
  // Called once the event loop is ready and window `main` exists.
  virtual void on_ready(AppHandle& app) { (void)app; }
};

}  // namespace ostrel::fw
