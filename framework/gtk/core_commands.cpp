// The framework's built-in namespaces: window, event, app, one table of commands. Granted commands that
// nothing here serves answer a clear error instead of pretending to work.
#include <algorithm>
#include <array>
#include <string_view>

#include "framework/gtk/runtime.hpp"

namespace ostrel::fw::gtk {

namespace {

// One call of a core command: what its body may use. `window` is set for every command that needs one.
struct Call {
  // The references hold only while the handler runs. A body that answers later must copy what it
  // needs, as toggle_maximize does with `respond`.
  GtkApp& app;
  // Null for commands outside the "window" namespace, since no window is looked up for them.
  Window* window;
  const Invoke& inv;
  const Respond& respond;
};

void answer(const Call& c, Json value) { c.respond(CommandResult::json(std::move(value))); }
void answer_null(const Call& c) { c.respond(CommandResult::null()); }

GtkWindow* gtk_of(const Call& c) { return c.window->gtk_window(); }
GtkWidget* widget_of(const Call& c) { return GTK_WIDGET(c.window->gtk_window()); }

// GTK counts in application pixels and the page is given device pixels: a window of 800 by 600 at
// scale 2 answers 1600 by 1200.
Json size_of(const Call& c) {
  int width = 0, height = 0;
  gtk_window_get_size(gtk_of(c), &width, &height);
  const int scale = gtk_widget_get_scale_factor(widget_of(c));
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json position_of(const Call& c) {
  int x = 0, y = 0;
  gtk_window_get_position(gtk_of(c), &x, &y);
  return Json{{"x", x}, {"y", y}};
}

// The answer is given from a callback that may run after this body has returned and the Call is
// gone, so `respond` is captured by value.
void toggle_maximize(const Call& c) {
  c.window->set_maximized(!c.window->is_maximized(), [respond = c.respond] { respond(CommandResult::null()); });
}

void listen(const Call& c) {
  std::string event = c.inv.arg_string("event");
  const Json& handler = c.inv.arg_json("handler");
  // Checked before get<int>, which would otherwise turn a boolean or a fraction into a number
  // silently. The exception passes through handle_core_command to its caller.
  if (!handler.is_number_integer() && !handler.is_number_unsigned()) {
    throw InvalidArgs(invalid_args_text("handler", "plugin:event|listen", "must be a callback id"));
  }
  // Registers for the calling page, whatever else its arguments say, because the callback id has a
  // meaning only there.
  answer(c, c.app.add_listener(c.inv.window_label, event, handler.get<int>()));
}

void unlisten(const Call& c) {
  std::string event = c.inv.arg_string("event");
  const Json& id = c.inv.arg_json("eventId");
  // An id that is not an integer is ignored and the call still answers null, so a page can
  // unlisten without handling an error.
  if (id.is_number_integer() || id.is_number_unsigned()) c.app.remove_listener(event, id.get<int>());
  answer_null(c);
}

// The target is a label or an object holding one: "prefs" and {"label": "prefs"} reach the same
// window, and an object without a label means "main". A missing payload is sent as null. The
// answer does not tell whether the window exists or listens.
void emit_to(const Call& c) {
  std::string event = c.inv.arg_string("event");
  const Json& target = c.inv.arg_json("target");
  std::string label = target.is_string() ? target.get<std::string>() : target.value("label", std::string("main"));
  c.app.emit_to(label, event, c.inv.args.value("payload", Json(nullptr)));
  answer_null(c);
}

const AppConfig& config_of(const Call& c) { return c.app.context().config; }

// Window makes handle_core_command refuse the call when no window is found, so such a body can use
// `c.window` without a check.
enum class Needs { Nothing, Window };
using Body = void (*)(const Call&);
// The body is a plain function pointer, which keeps the table a compile-time constant; a lambda in
// a row must therefore capture nothing.
struct Command {
  std::string_view ns;
  std::string_view name;
  Needs needs;
  Body body;
};

constexpr Needs W = Needs::Window;
constexpr Needs N = Needs::Nothing;

// Matched exactly, namespace and name.
constexpr std::array kCommands = std::to_array<Command>({
    {"window", "minimize", W, [](const Call& c) { c.window->minimize(); answer_null(c); }},
    {"window", "unminimize", W, [](const Call& c) { c.window->unminimize(); answer_null(c); }},
    {"window", "maximize", W, [](const Call& c) { c.window->maximize(); answer_null(c); }},
    {"window", "unmaximize", W, [](const Call& c) { c.window->unmaximize(); answer_null(c); }},
    {"window", "close", W, [](const Call& c) { c.window->close(); answer_null(c); }},
    {"window", "start_dragging", W, [](const Call& c) { c.window->start_dragging(); answer_null(c); }},
    {"window", "set_focus", W, [](const Call& c) { c.window->set_focus(); answer_null(c); }},
    // Answered once the window is in its new state.
    {"window", "toggle_maximize", W, toggle_maximize},
    // The drag region's double press (framework/page/drag_region.js).
    {"window", "internal_toggle_maximize", W, toggle_maximize},
    {"window", "set_title", W, [](const Call& c) { c.window->set_title(c.inv.arg_string("value")); answer_null(c); }},
    {"window", "is_maximized", W, [](const Call& c) { answer(c, c.window->is_maximized()); }},
    {"window", "is_minimized", W, [](const Call& c) { answer(c, c.window->is_minimized()); }},
    {"window", "is_focused", W, [](const Call& c) { answer(c, static_cast<bool>(gtk_window_is_active(gtk_of(c)))); }},
    {"window", "is_decorated", W, [](const Call& c) { answer(c, c.window->is_decorated()); }},
    {"window", "is_resizable", W, [](const Call& c) { answer(c, static_cast<bool>(gtk_window_get_resizable(gtk_of(c)))); }},
    {"window", "is_closable", W, [](const Call& c) { answer(c, static_cast<bool>(gtk_window_get_deletable(gtk_of(c)))); }},
    {"window", "is_maximizable", W, [](const Call& c) { answer(c, true); }},
    {"window", "is_minimizable", W, [](const Call& c) { answer(c, true); }},
    {"window", "is_enabled", W, [](const Call& c) { answer(c, true); }},
    {"window", "is_visible", W, [](const Call& c) { answer(c, static_cast<bool>(gtk_widget_get_visible(widget_of(c)))); }},
    {"window", "is_fullscreen", W, [](const Call& c) { answer(c, false); }},
    {"window", "is_always_on_top", W, [](const Call& c) { answer(c, false); }},
    {"window", "title", W,
     [](const Call& c) { answer(c, std::string(gtk_window_get_title(gtk_of(c)) ? gtk_window_get_title(gtk_of(c)) : "")); }},
    {"window", "scale_factor", W, [](const Call& c) { answer(c, gtk_widget_get_scale_factor(widget_of(c))); }},
    {"window", "inner_size", W, [](const Call& c) { answer(c, size_of(c)); }},
    {"window", "outer_size", W, [](const Call& c) { answer(c, size_of(c)); }},
    {"window", "inner_position", W, [](const Call& c) { answer(c, position_of(c)); }},
    {"window", "outer_position", W, [](const Call& c) { answer(c, position_of(c)); }},
    {"window", "get_all_windows", N, [](const Call& c) { answer(c, Json::array({"main"})); }},

    {"event", "listen", N, listen},
    {"event", "unlisten", N, unlisten},
    {"event", "emit",
     N, [](const Call& c) { c.app.emit(c.inv.arg_string("event"), c.inv.args.value("payload", Json(nullptr))); answer_null(c); }},
    {"event", "emit_to", N, emit_to},

    {"app", "version", N, [](const Call& c) { answer(c, config_of(c).version); }},
    {"app", "name", N, [](const Call& c) { answer(c, config_of(c).product_name); }},
    {"app", "identifier", N, [](const Call& c) { answer(c, config_of(c).identifier); }},
    {"app", "framework_version", N, [](const Call& c) { answer(c, "0.1.0"); }},
});

// Namespaces the framework knows but serves (wholly or partly) nowhere on this platform.
constexpr std::array<std::string_view, 9> kKnownNamespaces{"window", "event", "app",  "webview",  "path",
                                                           "image",  "menu",  "tray", "resources"};

}  // namespace

// False means the namespace is not one of the framework's and `respond` was not used, so the
// caller may look elsewhere. True means the call was taken: it is answered, or will be once the
// window has changed.
bool handle_core_command(GtkApp& app, const std::string& ns, const std::string& command, const Invoke& inv,
                         const Respond& respond) {
  // Decided on the namespace alone: an unknown command in "menu" gets an error below, while any
  // command in a namespace outside the list answers false.
  if (std::find(kKnownNamespaces.begin(), kKnownNamespaces.end(), ns) == kKnownNamespaces.end()) return false;
  for (const Command& entry : kCommands) {
    if (entry.ns != ns || entry.name != command) continue;
    Window* window = nullptr;
    if (ns == "window") {
      // A page may name another window by its label; without one the command acts on the window
      // that called.
      const auto label = inv.arg_optional_string("label");
      window = app.window(label ? *label : inv.window_label);
    }
    // The window may have been closed since the page sent the call, or the label may match none.
    if (entry.needs == Needs::Window && !window) {
      respond(CommandResult::error("no such window"));
      return true;
    }
    entry.body(Call{app, window, inv, respond});
    return true;
  }
  // The namespace is known but no row matched: "tray" with the command "new" answers that
  // plugin:tray|new is not available.
  respond(CommandResult::error("plugin:" + ns + "|" + command + " is not available in Ostrel on this platform"));
  return true;
}

}  // namespace ostrel::fw::gtk
