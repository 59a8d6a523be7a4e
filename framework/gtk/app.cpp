/*
 * Runs the application on GTK and WebKit: it sets up the web context, opens the configured
 * windows, carries host events to page callbacks and keeps a pool for background jobs. The order
 * is construction, then initialize_plugins, then run, whose first task in the main loop creates
 * the windows unless an automation session has already asked for them. An event goes through the
 * hub, which answers a list of deliveries, and each becomes a script evaluated in its window.
 * Windows, plugins and listeners belong to the main thread, and a background job comes back to it
 * through post_to_main.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "framework/gtk/runtime.hpp"
#include "framework/ipc_protocol.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/executable_path.hpp"
#include "framework/os/hand_off.hpp"

namespace ostrel::fw::gtk {

namespace {

// The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
// again: "a" to "aa" in "aba" gives "aabaa". `from` must not be empty, since an empty string
// matches at every position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
  return s;
}

void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  // Top frame only: frames of other origins never see the bridge.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  // The manager holds its own reference to the script, so the local one is dropped.
  webkit_user_script_unref(script);
}

// An empty XDG_DATA_HOME counts as unset. With HOME=/home/u and the identifier "demo" the result
// is /home/u/.local/share/demo; without HOME it starts at /tmp.
std::string data_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string base = xdg && *xdg ? xdg : std::string(home ? home : "/tmp") + "/.local/share";
  return base + "/" + identifier;
}

// The folder of the web process module that carries byte arrays (framework/web_extension): beside the
// executable in the build tree, under the library folder once installed. Empty when it is in neither;
// the page then sends and receives bytes over the IPC scheme alone.
std::string web_extensions_dir() {
  namespace fs = std::filesystem;
  std::string exe;
  try {
    exe = os::installed_executable_path();
  } catch (const std::exception&) {
    // A path that cannot be read is treated like a missing module, so start-up goes on.
    return {};
  }
  const fs::path dir = fs::path(exe).parent_path();
  for (const fs::path& candidate : {dir / "web-extensions", dir / OSTREL_WEB_EXTENSIONS_RELATIVE}) {
    // With an error code the check does not throw: a folder that is missing or unreadable just
    // fails to match.
    std::error_code ec;
    if (fs::is_regular_file(candidate / "libostrel-bytes-bridge.so", ec)) return candidate.lexically_normal().string();
  }
  return {};
}

// WebKit asks for the view that automation will drive. This may come before or after the idle task
// in run(), and create_main_window does its work only once, so either order gives the same
// windows. The answer is null when no window is labelled "main".
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  try {
    app->create_main_window();
  } catch (const std::exception& e) {
    std::cerr << "Failed to setup app: " << e.what() << std::endl;
    // An exception must not unwind through the C frames of GLib, so a failed setup ends the
    // process here, without running destructors.
    std::_Exit(101);
  }
  Window* w = app->window("main");
  return w ? w->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().config.product_name.c_str());
  const SemVer& v = app->context().package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  // The session keeps its own reference to the info.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

GtkApp::GtkApp(Context context, std::vector<std::unique_ptr<Plugin>> plugins, std::unique_ptr<StateRegistry> state,
               InvokeHandler handler, std::string invoke_key, BuildOptions options)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      state_(std::move(state)),
      handler_(std::move(handler)),
      invoke_key_(std::move(invoke_key)),
      options_(options) {
  // Two workers: a third job waits in the queue while two long ones run.
  pool_ = std::make_unique<ThreadPool>(2);
  try {
    (void)os::installed_executable_path();  // read before anything can replace the file
  } catch (const std::exception& e) {
    // Only reported, because the application runs without the path; restart_with is what needs it
    // later.
    std::cerr << "the executable's own path cannot be read: " << e.what() << std::endl;
  }
}

// Windows go first, while the plugins and the web context they may use still exist. The two WebKit
// objects are null when initialize_plugins failed before setup_web_context.
GtkApp::~GtkApp() {
  windows_.clear();
  plugins_.clear();
  if (content_manager_) g_object_unref(content_manager_);
  if (web_context_) g_object_unref(web_context_);
}

// Needs an initialised GTK and must finish before the first window is made, since it creates the
// context and the content manager that the pages depend on.
void GtkApp::setup_web_context() {
  std::string dir = data_dir(context_.config.identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", (dir + "/webview").c_str(),
                                                                   "base-cache-directory", (dir + "/cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The web process parses untrusted documents: keep it in WebKit's sandbox.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Before the first web view: a web process loads its modules once, when it starts.
  if (std::string dir = web_extensions_dir(); !dir.empty()) {
    webkit_web_context_set_web_extensions_directory(web_context_, dir.c_str());
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Secure, so WebKit does not treat these pages as insecure content; CORS enabled, so
  // cross-origin requests to the schemes are possible under the usual header checks.
  for (const char* scheme : {kAssetScheme, protocol::scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  register_asset_scheme(*this);
  register_ipc_scheme(*this);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_manager_ = webkit_user_content_manager_new();
  // The bridge script receives this run's key in place of its marker, and is added ahead of the
  // drag region's script and those of the plugins.
  add_script(content_manager_, replace_all(page_script_ipc(), "__OSTREL_INVOKE_KEY__", invoke_key_));
  add_script(content_manager_, page_script_drag_region());
}

void GtkApp::initialize_plugins() {
  // The plugins come before the toolkit: a later start hands its files to the running instance and
  // ends here, so it needs no display of its own.
  for (auto& p : plugins_) p->initialize(*this);
  // Unlike gtk_init, this answers false instead of ending the process, so the caller gets an
  // exception.
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("failed to initialise GTK: cannot open the display");
  }
  setup_web_context();
  // A second pass over the plugins, because the content manager exists only after
  // setup_web_context. A plugin's initialize therefore cannot add scripts itself.
  for (auto& p : plugins_) {
    for (const std::string& s : p->page_scripts()) add_script(content_manager_, s);
  }
}

// With the dev server every window loads the same dev_url and its own url is ignored. Otherwise
// the url "index.html" becomes the page origin followed by "/index.html".
std::string GtkApp::page_url(const WindowConfig& w) const {
  if (context_.config.use_dev_server) return context_.config.dev_url;
  return std::string(kPageOrigin) + "/" + w.url;
}

void GtkApp::create_main_window() {
  if (main_created_) return;
  // Set before any work, so a second call returns at once even if the first one threw midway.
  main_created_ = true;
  for (const WindowConfig& w : context_.config.windows) {
    if (!w.create) continue;
    auto win = std::make_unique<Window>(*this, w, options_.automation);
    Window* raw = win.get();
    // Stored before loading, so a lookup by label already finds the window when its page starts
    // calling. `raw` stays valid because the vector moves the pointer, not the window.
    windows_.push_back(std::move(win));
    raw->load(page_url(w));
  }
  // Also reached when windows are configured but each has `create` off.
  if (windows_.empty()) throw std::runtime_error("no window to create");
  for (auto& p : plugins_) p->on_ready(*this);
}

int GtkApp::run() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        try {
          static_cast<GtkApp*>(self)->create_main_window();
        } catch (const std::exception& e) {
          std::cerr << "Failed to setup app: " << e.what() << std::endl;
          std::_Exit(101);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Blocks until on_window_destroyed sees the last window go and quits the loop.
  gtk_main();
  return 0;
}

Window* GtkApp::window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

WindowHandle* GtkApp::get_window(std::string_view label) { return window(label); }

Plugin* GtkApp::plugin(std::string_view name) {
  for (auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

void GtkApp::on_window_destroyed(Window* w) {
  // Comes before the erase, which destroys the window and the label that is read here.
  on_page_reset(w->label());
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == w) {
      windows_.erase(it);
      break;
    }
  }
  if (windows_.empty()) gtk_main_quit();
}

void GtkApp::on_page_reset(const std::string& window_label) {
  // The listeners hold callback ids of the old page, which would mean nothing, or something else,
  // in the page that follows.
  events_.forget_window(window_label);
  forget_byte_transfers();
}

int GtkApp::add_listener(const std::string& window, const std::string& event, int handler) {
  std::vector<Delivery> held;
  int id = events_.listen(window, event, handler, &held);
  // Held payloads are sent before the id is returned, so the callback may run before the page
  // knows the id of its listener.
  deliver(held);
  return id;
}

void GtkApp::remove_listener(const std::string& event, int id) { events_.unlisten(event, id); }

void GtkApp::deliver(const std::vector<Delivery>& deliveries) {
  for (const Delivery& d : deliveries) run_page_callback(d.window, d.handler, d.message);
}

// A window that is gone is skipped. Callback 7 with the payload {"id":1} evaluates
// runCallback(7,{"id":1}), and the && in front makes it do nothing in a page without the bridge.
// Invalid UTF-8 in the payload is replaced, where the default dump would throw.
void GtkApp::run_page_callback(const std::string& window_label, int callback, const Json& payload) {
  if (Window* w = window(window_label)) {
    w->evaluate("window.__OSTREL_IPC__&&window.__OSTREL_IPC__.runCallback(" + std::to_string(callback) + "," +
                payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
  }
}

// True says nothing about listeners: it is also the answer when nobody heard the event. The same
// holds for emit_to and emit_or_hold.
bool GtkApp::emit(std::string_view event, const Json& payload) {
  deliver(events_.emit(event, payload));
  return true;
}

bool GtkApp::emit_to(std::string_view window_label, std::string_view event, const Json& payload) {
  deliver(events_.emit_to(window_label, event, payload));
  return true;
}

bool GtkApp::emit_or_hold(std::string_view event, const Json& payload) {
  deliver(events_.emit_or_hold(event, payload));
  return true;
}

// May be called from another thread, as GLib allows adding idle sources from anywhere. The
// function is boxed on the heap to pass through a C pointer, and the destroy notify deletes it
// after it has run or if the source is removed unrun.
void GtkApp::post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        try {
          (*f)();
        } catch (const std::exception& e) {
          std::cerr << "main-loop task failed: " << e.what() << std::endl;
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::spawn(std::function<void()> fn) { pool_->spawn(std::move(fn)); }

// Skips the destructors of windows, pool and application. Since _Exit does not flush stdio either,
// the streams are flushed first. Plugins are released last to first.
void GtkApp::exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Plugins release what they hold (the single-instance lock and socket) before the process ends.
  while (!plugins_.empty()) plugins_.pop_back();
  std::_Exit(code);
}

void GtkApp::restart() {
  std::vector<std::string> args = os::own_arguments();
  // The program name is dropped because restart_with puts it back: {"app", "--x"} passes on
  // {"--x"}.
  if (!args.empty()) args.erase(args.begin());
  restart_with(args);
}

void GtkApp::restart_with(const std::vector<std::string>& arguments) {
  // By its path on disk: after an update has been renamed over it, /proc/self/exe still names the old file.
  const std::string& path = os::installed_executable_path();
  std::vector<std::string> args = os::own_arguments();
  if (args.empty()) args.push_back(path);
  // Keeps the program name alone, so the old arguments do not pile up: {"app", "--old"} with
  // {"--new"} becomes {"app", "--new"}.
  args.resize(1);
  args.insert(args.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `args`, which must not change from here until execv.
  // The list ends in null, as execv requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A successful exec discards the process memory, and unflushed output with it.
  std::fflush(stdout);
  std::fflush(stderr);
  // The plugins stay: their descriptors close on exec (the instance lock and socket go with them), and
  // a failed exec must leave the running window whole.
  execv(path.c_str(), argv.data());
  throw std::runtime_error("Ostrel could not restart from " + path + ": " + os::system_error_text(errno));
}

ThreadPool::ThreadPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    workers_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
          // Stops only once the queue is empty, so jobs queued before the shutdown still run.
          if (stopping_ && queue_.empty()) return;
          job = std::move(queue_.front());
          queue_.pop_front();
        }
        // Runs outside the lock, so other workers and spawn are not held up. An exception leaving
        // the thread function would end the whole process.
        try {
          job();
        } catch (const std::exception& e) {
          std::cerr << "background task failed: " << e.what() << std::endl;
        }
      }
    });
  }
}

// Waits for every queued job, so one that never returns blocks the destructor. The flag is set
// under the lock; otherwise a worker between its check and its wait could miss the wake-up and
// sleep on.
ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

}  // namespace ostrel::fw::gtk
