#pragma once
#include <string>
#include <vector>

#include "framework/app_handle.hpp"

namespace ostrel {

// A later start handed over its arguments: send their PDF paths to the page, then bring window
// `main` forward. Paths that arrive before the page has drained `PendingFiles` join that queue
// instead of going out as an event nobody hears. The handed-over working directory is not used.
void on_second_instance(fw::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace ostrel
