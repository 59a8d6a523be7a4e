#pragma once
// Toolkit side of the framework: the running application, its windows and the two URI schemes.
// Only framework/gtk/ and framework/plugins/ include this header.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/builder.hpp"
#include "framework/events.hpp"
#include "framework/gtk/file_drop.hpp"
#include "framework/gtk/resize_edges.hpp"

namespace ostrel::fw::gtk {

class GtkApp;

// The origin the embedded page is served on (the IPC scheme is protocol::scheme).
inline constexpr const char* kAssetScheme = "ostrel";
inline constexpr const char* kPageOrigin = "ostrel://localhost";
inline constexpr const char* kResizedEvent = "ostrel://resize";
// Files dragged from another program: {"type": "enter" | "leave" | "drop", "paths": [local paths]}.
inline constexpr const char* kFileDragEvent = "ostrel://file-drag";

class Window final : public WindowHandle {
 public:
  Window(GtkApp& app, const WindowConfig& config, bool automation);
  ~Window() override;

  std::string label() const override { return label_; }
  bool set_focus() override;
  bool unminimize() override;
  bool minimize() override;
  bool maximize() override;
  bool unmaximize() override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  // As described: a frameless window with a shadow keeps GTK's client-side decorations for the shadow alone.
  bool is_decorated() const { return decorations_; }
  bool close() override;
  bool set_title(const std::string& title) override;
  bool start_dragging() override;
  // Asks for the maximize state and calls `done` once the window manager has put the window in it, or
  // after a short limit when it does not (no window manager, or one that refuses). Main thread.
  void set_maximized(bool maximized, std::function<void()> done);

  void load(const std::string& url);
  void evaluate(const std::string& script);
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }

 private:
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
  static gboolean on_window_state_after(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static gboolean on_maximize_limit(gpointer wait);
  struct MaximizeWait;
  void settle_maximize_waits(bool all);

  GtkApp& app_;
  std::string label_;
  bool decorations_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<ResizeEdges> resize_edges_;  // the frameless window's own sizing border
  std::unique_ptr<FileDrop> file_drop_;
  std::vector<std::unique_ptr<MaximizeWait>> maximize_waits_;
  GdkWindowState state_ = GdkWindowState(0);
  int last_width_ = -1, last_height_ = -1;
};

// A small pool for the plugins' asynchronous work; completions are posted back to the main loop.
class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads);
  ~ThreadPool();
  void spawn(std::function<void()> fn);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

class GtkApp final : public App, public AppHandle {
 public:
  GtkApp(Context context, std::vector<std::unique_ptr<Plugin>> plugins, std::unique_ptr<StateRegistry> state,
         InvokeHandler handler, std::string invoke_key, BuildOptions options);
  ~GtkApp() override;

  // The plugins in order, then the toolkit and the web context. Throws when there is no display.
  void initialize_plugins();

  // App
  int run() override;
  AppHandle& handle() override { return *this; }

  // AppHandle
  bool emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view window_label, std::string_view event, const Json& payload) override;
  bool emit_or_hold(std::string_view event, const Json& payload) override;
  WindowHandle* get_window(std::string_view label) override;
  StateRegistry& state() override { return *state_; }
  const Context& context() const override { return context_; }
  void post_to_main(std::function<void()> fn) override;
  void spawn(std::function<void()> fn) override;
  void exit(int code) override;
  void restart() override;
  void restart_with(const std::vector<std::string>& arguments) override;

  // Framework internals.
  Window* window(std::string_view label);
  void create_main_window();
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitUserContentManager* content_manager() const { return content_manager_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const InvokeHandler& invoke_handler() const { return handler_; }
  Plugin* plugin(std::string_view name);
  bool automation() const { return options_.automation; }
  void on_window_destroyed(Window* w);
  void on_page_reset(const std::string& window_label);
  int add_listener(const std::string& window, const std::string& event, int handler);
  void remove_listener(const std::string& event, int id);
  void deliver(const std::vector<Delivery>& deliveries);
  // Runs a page callback of `window` with a JSON payload.
  void run_page_callback(const std::string& window, int callback, const Json& payload) override;

 private:
  void setup_web_context();
  std::string page_url(const WindowConfig& w) const;

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<StateRegistry> state_;
  InvokeHandler handler_;
  std::string invoke_key_;
  BuildOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  EventHub events_;
  std::unique_ptr<ThreadPool> pool_;
  bool main_created_ = false;
};

// Checks and runs one command; `respond` answers the page.
void dispatch_invoke(GtkApp& app, const Invoke& inv, const Respond& respond);

// Registers the asset and IPC schemes on the context.
void register_asset_scheme(GtkApp& app);
void register_ipc_scheme(GtkApp& app);
// Drops half-done byte transfers of a page that was replaced.
void forget_byte_transfers();
// Built-in namespaces (window, event, app, webview, path…): answers false when `command` is none of them.
bool handle_core_command(GtkApp& app, const std::string& ns, const std::string& command, const Invoke& inv,
                         const Respond& respond);

// Page scripts generated from framework/page/*.js.
const std::string& page_script_ipc();
const std::string& page_script_drag_region();

}  // namespace ostrel::fw::gtk
