#pragma once
// What host code and plugins may ask of the running application, free of any toolkit header.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.hpp"
#include "framework/json.hpp"
#include "framework/state.hpp"

namespace ostrel::fw {

// Threads: every call of WindowHandle and AppHandle is made on the main thread (where commands,
// plugin initialisation and the event loop's callbacks run), except post_to_main and spawn, which any
// thread may call. Work on the runtime's pool comes back to the main thread through post_to_main.

// One window. The actions answer false when the window is gone (closed, or not created yet) and
// nothing was done, true when the request went to the window system, which may still refuse it.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;
  virtual bool set_focus() = 0;
  virtual bool unminimize() = 0;
  virtual bool minimize() = 0;
  virtual bool maximize() = 0;
  virtual bool unmaximize() = 0;
  // False also for a window that is gone.
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool close() = 0;
  virtual bool set_title(const std::string& title) = 0;
  // Also false when no pointer is pressed that the move could follow.
  virtual bool start_dragging() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` to every window's page listeners registered at this moment. False when it could not
  // be sent; reaching no listener is no failure.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
  // The same for the listeners of window `window_label`'s page only.
  virtual bool emit_to(std::string_view window_label, std::string_view event, const Json& payload) = 0;
  // Like emit, but when no page listens to `event` right now the payload is kept and handed to the
  // first listener that registers for it, so a hand-off between two page requests is not lost.
  virtual bool emit_or_hold(std::string_view event, const Json& payload) { return emit(event, payload); }
  // Null when no window has that label.
  virtual WindowHandle* get_window(std::string_view label) = 0;
  virtual StateRegistry& state() = 0;
  virtual const Context& context() const = 0;
  // Runs a page callback (from transformCallback) of `window_label`'s page with `payload`.
  virtual void run_page_callback(const std::string& window_label, int callback, const Json& payload) {
    (void)window_label; (void)callback; (void)payload;
  }
  // Runs `fn` on the main thread, later, in the order posted. Any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Runs `fn` on the async runtime's pool. Any thread.
  virtual void spawn(std::function<void()> fn) = 0;
  // Ends the process after the plugins' clean-up.
  virtual void exit(int code) = 0;
  // Replaces the process with the executable installed at the path it was started from, with the same
  // arguments. Returns only by throwing, with the reason, and then everything keeps running.
  virtual void restart() = 0;
  // The same with `arguments` after the program path in place of the process's own.
  virtual void restart_with(const std::vector<std::string>& arguments) {
    (void)arguments;
    restart();
  }
};

}  // namespace ostrel::fw
