// The framework's built-in namespaces: window, event, app. Granted commands that nothing here serves
// answer a clear error instead of pretending to work.
#include "framework/gtk/runtime.hpp"

namespace ostrel::fw::gtk {

namespace {

Window* target_window(GtkApp& app, const Invoke& inv) {
  auto label = inv.arg_optional_string("label");
  return app.window(label ? *label : inv.window_label);
}

bool window_command(GtkApp& app, const std::string& cmd, const Invoke& inv, const Respond& respond) {
  Window* w = target_window(app, inv);
  auto no_window = [&] { respond(CommandResult::error("no such window")); };
  using Op = bool (Window::*)();
  static const std::pair<const char*, Op> actions[] = {
      {"minimize", &Window::minimize}, {"maximize", &Window::maximize}, {"unmaximize", &Window::unmaximize},
      {"close", &Window::close},       {"start_dragging", &Window::start_dragging},
      {"set_focus", &Window::set_focus}, {"unminimize", &Window::unminimize},
  };
  for (const auto& [name, op] : actions) {
    if (cmd == name) {
      if (!w) return no_window(), true;
      (w->*op)();
      respond(CommandResult::null());
      return true;
    }
  }
  if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    if (!w) return no_window(), true;
    w->set_maximized(!w->is_maximized(), [respond] { respond(CommandResult::null()); });
    return true;
  }
  if (cmd == "set_title") {
    if (!w) return no_window(), true;
    w->set_title(inv.arg_string("value"));
    respond(CommandResult::null());
    return true;
  }
  if (!w && (cmd.starts_with("is_") || cmd == "title" || cmd == "inner_size" || cmd == "outer_size" ||
             cmd == "scale_factor" || cmd == "inner_position" || cmd == "outer_position")) {
    return no_window(), true;
  }
  GtkWindow* gw = w ? w->gtk_window() : nullptr;
  if (cmd == "is_maximized") return respond(CommandResult::json(w->is_maximized())), true;
  if (cmd == "is_minimized") return respond(CommandResult::json(w->is_minimized())), true;
  if (cmd == "is_focused") return respond(CommandResult::json(static_cast<bool>(gtk_window_is_active(gw)))), true;
  if (cmd == "is_decorated") return respond(CommandResult::json(static_cast<bool>(gtk_window_get_decorated(gw)))), true;
  if (cmd == "is_resizable") return respond(CommandResult::json(static_cast<bool>(gtk_window_get_resizable(gw)))), true;
  if (cmd == "is_closable") return respond(CommandResult::json(static_cast<bool>(gtk_window_get_deletable(gw)))), true;
  if (cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_enabled") return respond(CommandResult::json(true)), true;
  if (cmd == "is_visible") return respond(CommandResult::json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gw))))), true;
  if (cmd == "is_fullscreen") return respond(CommandResult::json(false)), true;
  if (cmd == "is_always_on_top") return respond(CommandResult::json(false)), true;
  if (cmd == "title") return respond(CommandResult::json(std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""))), true;
  if (cmd == "scale_factor") return respond(CommandResult::json(gtk_widget_get_scale_factor(GTK_WIDGET(gw)))), true;
  if (cmd == "inner_size" || cmd == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
    return respond(CommandResult::json(Json{{"width", width * scale}, {"height", height * scale}})), true;
  }
  if (cmd == "inner_position" || cmd == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(gw, &x, &y);
    return respond(CommandResult::json(Json{{"x", x}, {"y", y}})), true;
  }
  if (cmd == "get_all_windows") return respond(CommandResult::json(Json::array({"main"}))), true;
  return false;
}

bool event_command(GtkApp& app, const std::string& cmd, const Invoke& inv, const Respond& respond) {
  if (cmd == "listen") {
    std::string event = inv.arg_string("event");
    const Json& handler = inv.arg_json("handler");
    if (!handler.is_number_integer() && !handler.is_number_unsigned()) {
      throw InvalidArgs(invalid_args_text("handler", "plugin:event|listen", "must be a callback id"));
    }
    respond(CommandResult::json(app.add_listener(inv.window_label, event, handler.get<int>())));
    return true;
  }
  if (cmd == "unlisten") {
    std::string event = inv.arg_string("event");
    const Json& id = inv.arg_json("eventId");
    if (id.is_number_integer() || id.is_number_unsigned()) app.remove_listener(event, id.get<int>());
    respond(CommandResult::null());
    return true;
  }
  if (cmd == "emit") {
    std::string event = inv.arg_string("event");
    app.emit(event, inv.args.value("payload", Json(nullptr)));
    respond(CommandResult::null());
    return true;
  }
  if (cmd == "emit_to") {
    std::string event = inv.arg_string("event");
    const Json& target = inv.arg_json("target");
    std::string label = target.is_string() ? target.get<std::string>() : target.value("label", std::string("main"));
    app.emit_to(label, event, inv.args.value("payload", Json(nullptr)));
    respond(CommandResult::null());
    return true;
  }
  return false;
}

bool app_command(GtkApp& app, const std::string& cmd, const Respond& respond) {
  const auto& cfg = app.context().config;
  if (cmd == "version") return respond(CommandResult::json(cfg.version)), true;
  if (cmd == "name") return respond(CommandResult::json(cfg.product_name)), true;
  if (cmd == "identifier") return respond(CommandResult::json(cfg.identifier)), true;
  if (cmd == "framework_version") return respond(CommandResult::json("0.1.0")), true;
  return false;
}

}  // namespace

bool handle_core_command(GtkApp& app, const std::string& ns, const std::string& command, const Invoke& inv,
                         const Respond& respond) {
  if (ns == "window") {
    if (window_command(app, command, inv, respond)) return true;
  } else if (ns == "event") {
    if (event_command(app, command, inv, respond)) return true;
  } else if (ns == "app") {
    if (app_command(app, command, respond)) return true;
  } else if (ns != "webview" && ns != "path" && ns != "image" && ns != "menu" && ns != "tray" && ns != "resources") {
    return false;
  }
  respond(CommandResult::error("plugin:" + ns + "|" + command + " is not available in Ostrel on this platform"));
  return true;
}

}  // namespace ostrel::fw::gtk
