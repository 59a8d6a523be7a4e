#include "src/lib/second_instance.hpp"

#include "src/lib/pending_files.hpp"
#include "src/lib/startup_args.hpp"

namespace ostrel {

void on_second_instance(fw::AppHandle& app, const std::vector<std::string>& args, const std::string&) {
  std::vector<std::string> paths = collect_pdf_args(args);
  if (!paths.empty()) {
    // Before the page has asked for the queue it has no listener either; the queue keeps the paths
    // for it. Afterwards the event goes to the page's listener, or waits for it when the page has
    // drained the queue but not yet subscribed.
    PendingFiles* pending = app.state().try_get<PendingFiles>();
    if (!pending || !pending->add_if_not_drained(paths)) app.emit_or_hold("open-files", fw::Json(paths));
  }
  if (fw::WindowHandle* main = app.get_window("main")) {
    main->set_focus();
    main->unminimize();
  }
}

}  // namespace ostrel
