#pragma once
// The plugins the application adds, each built with its default settings unless told otherwise.
// Made on the main thread while the application is assembled.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/plugin.hpp"

namespace ostrel::fw {

// Called in the running instance, on its main thread, for each later start: its arguments (element 0 is
// its program path) and its working directory.
using SecondInstanceCallback =
    std::function<void(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

std::unique_ptr<Plugin> store_plugin();
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> fs_plugin();
struct UpdaterOptions {
  // The executable an update replaces; empty: the one this process was started from.
  std::string installed_executable;
};
std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options = {});
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> shell_plugin();

}  // namespace ostrel::fw
