/*
 * Takes the program from its arguments to its exit code. `run` turns the arguments into start-up
 * paths, passes them to `assemble`, has the context made on a second thread, and gives it to the
 * builder, whose app then runs the event loop. The two threads share one `ContextJob`, which the
 * creator reads only after the join. A failed assembly or build makes `run` return 101, while a
 * failed context ends the process on the spot.
 */
#include "src/lib/assembly.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "config/app_description.hpp"
#include "framework/os/hand_off.hpp"
#include "framework/plugins.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/pending_files.hpp"
#include "src/lib/second_instance.hpp"
#include "src/lib/startup_args.hpp"

namespace ostrel {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "generated context creation";

// Lives on the stack of `build_context_on_thread`, which joins the thread before it returns. `ok`
// turns true only after `result` is assigned, so an exception leaves it false and `failure` tells
// why.
struct ContextJob {
  fw::Assets assets;
  fw::Context result;
  std::string failure;
  bool ok = false;
};

// An exception that left a thread's start function would end in std::terminate, so it is turned
// into text for the waiting thread to print.
void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    job->result = build_app_context(std::move(job->assets));
    job->ok = true;
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<fw::Builder> assemble(std::vector<std::string> startup_paths) {
  auto builder = std::make_unique<fw::Builder>();
  builder->plugin(fw::store_plugin());
  builder->plugin(fw::single_instance_plugin(on_second_instance));
  builder->manage<PendingFiles>(std::move(startup_paths));
  builder->plugin(fw::opener_plugin());
  builder->plugin(fw::dialog_plugin());
  builder->plugin(fw::fs_plugin());
  builder->plugin(fw::updater_plugin());
  builder->plugin(fw::process_plugin());
  builder->plugin(fw::shell_plugin());
  builder->invoke_handler(invoke_handler);
  return builder;
}

fw::Context build_context_on_thread() {
  ContextJob job;
  job.assets = fw::Assets(embedded_assets(), {});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << " (os error " << rc << ")"
              << std::endl;
    // _Exit runs no destructors or atexit handlers; std::endl has already flushed the message.
    std::_Exit(101);
  }
  // The system keeps thread names to 15 bytes; the full name stays in the code above.
  pthread_setname_np(thread, std::string(kContextThreadName).substr(0, 15).c_str());
  pthread_join(thread, nullptr);
  if (!job.ok) {
    std::cerr << "thread '" << kContextThreadName << "' failed: " << job.failure << "\n"
              << "the generated application context failed during its creation" << std::endl;
    std::_Exit(101);
  }
  return std::move(job.result);
}

int run(const std::function<void(fw::Context&)>& adjust_context) {
  std::vector<std::string> args = fw::os::own_arguments();
  std::vector<std::string> paths = collect_pdf_args(args);
  bool automation = false;
  // Starts at 1 to pass over the program's own name; the flag counts at any later position.
  for (std::size_t i = 1; i < args.size(); ++i) automation = automation || args[i] == "--automation";

  std::unique_ptr<fw::Builder> builder;
  try {
    builder = assemble(std::move(paths));
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 101;
  }
  builder->options({automation});
  fw::Context context = build_context_on_thread();
  // An empty function tests false, so the default argument leaves the context as built. The
  // version printed below is the adjusted one.
  if (adjust_context) adjust_context(context);
  // The updater asks a new executable which version it is before that executable replaces this one;
  // the answer comes before any instance check or window.
  if (args.size() == 2 && args[1] == "--version") {
    std::cout << context.config.version << std::endl;
    return 0;
  }
  std::unique_ptr<fw::App> app;
  try {
    app = builder->build(std::move(context));
  } catch (const std::exception& e) {
    std::cerr << "Ostrel could not start: " << e.what() << std::endl;
    return 101;
  }
  return app->run();
}

}  // namespace ostrel
