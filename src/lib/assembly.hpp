#pragma once
// Application assembly: everything `run` does before the event loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/builder.hpp"

namespace ostrel {

// The builder with the eight plugins in order, `PendingFiles` after the second, and the dispatcher.
std::unique_ptr<fw::Builder> assemble(std::vector<std::string> startup_paths);

// Builds the application context on a thread named "generated context creation" with an 8 MiB stack
// and waits for it. Ends the process with code 101 when the thread or the construction fails.
fw::Context build_context_on_thread();

// The whole start: arguments, assembly, context, build, event loop. Answers the exit code.
// `adjust_context` sees the context before the build (test programs point the update plugin elsewhere).
int run(const std::function<void(fw::Context&)>& adjust_context = {});

}  // namespace ostrel
