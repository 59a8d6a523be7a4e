#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "framework/gtk/ipc_bytes.hpp"
#include "framework/gtk/runtime.hpp"

namespace ostrel::fw::gtk {

namespace {

bool allowed_navigation(const char* uri, const GtkApp& app) {
  if (!uri) return false;
  std::string_view u(uri);
  if (u.starts_with(std::string(kPageOrigin) + "/") || u == kPageOrigin || u.starts_with("about:")) return true;
  const auto& cfg = app.context().config;
  return cfg.use_dev_server && u.starts_with(cfg.dev_url);
}

// Without a render node there is no GPU, and WebKit composites with Mesa's software GL: every layer's
// tiles, canvases and painting caches are then GL textures in the web process's own memory, drawn on
// the CPU all the same. Measured on such a machine with a 2,400-page document open, the web process
// held some 100 MiB more over the document than when the page is painted without compositing.
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The page draws its own tooltips from the title attributes; WebKit's native one would come up a second
// later on top of them, and stay over whatever opens next (the print dialog).
gboolean no_native_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

// GTK 3 draws a window's drop shadow only as part of its client-side decorations. A frameless window
// with a shadow gets them through an empty title bar (the page draws its own), styled so that nothing of
// them is left but the shadow: it shows where the window manager composites. Elsewhere GTK draws a solid
// frame instead, and the style takes that away too, so the window stays as frameless as it was.
void keep_frameless_with_shadow(GtkWindow* win) {
  static GtkCssProvider* style = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "window.ostrel-frameless decoration { border-radius: 0; border: none; }\n"
                                    "window.ostrel-frameless.solid-csd decoration { margin: 0; padding: 0; box-shadow: none; }\n",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return css;
  }();
  (void)style;
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(win)), "ostrel-frameless");
  GtkWidget* bar = gtk_drawing_area_new();  // no size of its own, never shown
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_window_set_titlebar(win, bar);
}

// How long a maximize or restore waits for the window manager before it answers anyway.
constexpr guint kMaximizeLimitMs = 1000;

}  // namespace

struct Window::MaximizeWait {
  Window* window;
  bool maximized;
  std::function<void()> done;
  guint limit = 0;
};

Window::Window(GtkApp& app, const WindowConfig& config, bool automation)
    : app_(app), label_(config.label), decorations_(config.decorations) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width.value_or(G_MAXINT16);
    hints.max_height = config.max_height.value_or(G_MAXINT16);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(win, nullptr, &hints, GdkWindowHints(mask));
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_deletable(win, config.closable);
  if (!config.decorations && config.shadow) {
    keep_frameless_with_shadow(win);
  } else {
    gtk_window_set_decorated(win, config.decorations);
  }
  gtk_window_set_accept_focus(win, config.focusable);
  gtk_window_set_focus_on_map(win, config.focus);

  const Icon& icon = app.context().default_window_icon;
  if (!icon.rgba.empty()) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "user-content-manager",
                                       app.content_manager(), "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (const char* v = std::getenv("OSTREL_CONSOLE_TO_STDOUT"); v && *v == '1') {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Without decorations the window has no sizing border of the system's; it brings its own.
  if (config.resizable && !config.decorations) resize_edges_ = std::make_unique<ResizeEdges>(window_);

  g_signal_connect(view_, "query-tooltip", G_CALLBACK(no_native_tooltip), nullptr);
  file_drop_ = std::make_unique<FileDrop>(GTK_WIDGET(view_), [this](FileDrop::Step step, const std::vector<std::string>& paths) {
    static constexpr const char* kTypes[] = {"enter", "leave", "drop"};
    app_.emit_to(label_, kFileDragEvent, Json{{"type", kTypes[static_cast<int>(step)]}, {"paths", paths}});
  });

  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // After GTK's own handler, so that is_maximized already reads the new state when a wait is answered.
  g_signal_connect_after(window_, "window-state-event", G_CALLBACK(on_window_state_after), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);

  if (config.maximized) gtk_window_maximize(win);
  if (config.fullscreen) gtk_window_fullscreen(win);
  if (config.visible) {
    gtk_widget_show_all(window_);
    if (config.focus) gtk_window_present(win);
  }
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

Window::~Window() {
  settle_maximize_waits(true);
  file_drop_.reset();
  if (window_) {
    GtkWidget* w = window_;
    window_ = nullptr;
    g_signal_handlers_disconnect_by_data(w, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(w);
  }
}

void Window::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void Window::evaluate(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool Window::set_focus() {
  if (!window_) return false;
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

bool Window::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return true;
}

bool Window::minimize() {
  if (!window_) return false;
  gtk_window_iconify(GTK_WINDOW(window_));
  return true;
}

bool Window::maximize() {
  if (!window_) return false;
  gtk_window_maximize(GTK_WINDOW(window_));
  return true;
}

bool Window::unmaximize() {
  if (!window_) return false;
  gtk_window_unmaximize(GTK_WINDOW(window_));
  return true;
}

void Window::set_maximized(bool maximized, std::function<void()> done) {
  if (!window_ || is_maximized() == maximized) return done();
  maximized ? gtk_window_maximize(GTK_WINDOW(window_)) : gtk_window_unmaximize(GTK_WINDOW(window_));
  auto wait = std::make_unique<MaximizeWait>(MaximizeWait{this, maximized, std::move(done)});
  wait->limit = g_timeout_add(kMaximizeLimitMs, on_maximize_limit, wait.get());
  maximize_waits_.push_back(std::move(wait));
}

// Answers the waits that the current state satisfies, or all of them.
void Window::settle_maximize_waits(bool all) {
  const bool now = is_maximized();
  std::vector<std::function<void()>> answers;
  std::erase_if(maximize_waits_, [&](const std::unique_ptr<MaximizeWait>& wait) {
    if (!all && wait->maximized != now) return false;
    if (wait->limit) g_source_remove(wait->limit);
    answers.push_back(std::move(wait->done));
    return true;
  });
  for (auto& answer : answers) answer();
}

gboolean Window::on_maximize_limit(gpointer data) {
  auto* wait = static_cast<MaximizeWait*>(data);
  Window* w = wait->window;
  wait->limit = 0;  // this source ends as it returns
  auto it = std::find_if(w->maximize_waits_.begin(), w->maximize_waits_.end(),
                         [&](const std::unique_ptr<MaximizeWait>& p) { return p.get() == wait; });
  std::function<void()> done = std::move(wait->done);
  w->maximize_waits_.erase(it);
  done();
  return G_SOURCE_REMOVE;
}

gboolean Window::on_window_state_after(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) static_cast<Window*>(self)->settle_maximize_waits(false);
  return FALSE;
}

bool Window::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

bool Window::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

bool Window::close() {
  if (!window_) return false;
  gtk_window_close(GTK_WINDOW(window_));
  return true;
}

bool Window::set_title(const std::string& title) {
  if (!window_) return false;
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  return true;
}

bool Window::start_dragging() {
  if (!window_) return false;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return true;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->state_ = e->new_window_state;
  return FALSE;
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (e->width != w->last_width_ || e->height != w->last_height_) {
    w->last_width_ = e->width;
    w->last_height_ = e->height;
    w->app_.emit_to(w->label_, kResizedEvent, Json{{"width", e->width}, {"height", e->height}});
  }
  return FALSE;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->app_.on_window_destroyed(w);  // deletes w
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // the application has one window
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!allowed_navigation(webkit_uri_request_get_uri(request), w->app_)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void Window::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (w->window_) gtk_widget_destroy(w->window_);
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has none of the old page's listeners.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(self)->app_.on_page_reset(static_cast<Window*>(self)->label_);
}

gboolean Window::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  return handle_bytes_message(static_cast<Window*>(self)->app_, view, message) ? TRUE : FALSE;
}

}  // namespace ostrel::fw::gtk
