#pragma once
#include <string>
#include <vector>

#include "framework/app_handle.hpp"

namespace ostrel {

// A later start handed over its arguments: send their PDF paths to the page, then bring window
// `main` forward. The handed-over working directory is not used.
void on_second_instance(fw::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace ostrel
