#include "framework/gtk/file_drop.hpp"

namespace ostrel::fw::gtk {

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another program: GTK knows no source widget of this process for it.
bool from_outside_with_uris(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list()) return true;
  }
  return false;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = data && gtk_selection_data_get_length(data) >= 0 ? gtk_selection_data_get_uris(data) : nullptr;
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Other schemes (a link dragged from a browser) name no file here.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDrop::FileDrop(GtkWidget* view, Tell tell) : view_(view), tell_(std::move(tell)) {
  // Connected before WebKit's own handlers (its class handlers run last), which a drag taken here never reaches.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data_received), this);
}

FileDrop::~FileDrop() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (context_) g_object_unref(context_);
}

void FileDrop::reset() {
  if (context_) g_object_unref(context_);
  context_ = nullptr;
  fetched_ = over_ = inside_ = dropping_ = false;
  paths_.clear();
}

void FileDrop::finish(guint time) {
  GdkDragContext* context = context_;
  const std::vector<std::string> paths = std::move(paths_);
  g_object_ref(context);
  reset();
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_object_unref(context);
  if (!paths.empty()) tell_(Step::drop, paths);
}

gboolean FileDrop::on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (!from_outside_with_uris(context)) return FALSE;
  if (d->context_ != context) {
    // Each entry into the window is a drag context of its own; its URI list is asked for once.
    d->reset();
    d->context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    gtk_drag_get_data(view, context, uri_list(), time);
  }
  d->over_ = true;
  if (!d->fetched_) {
    gdk_drag_status(context, GdkDragAction(0), time);  // answered again once the list is here
  } else if (d->paths_.empty()) {
    gdk_drag_status(context, GdkDragAction(0), time);
  } else {
    if (!d->inside_) {
      d->inside_ = true;
      d->tell_(Step::enter, {});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
  }
  return TRUE;
}

void FileDrop::on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->context_) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK also sends a leave just before the drop, so the drag's list is kept for it.
  d->over_ = false;
  if (d->inside_) {
    d->inside_ = false;
    d->tell_(Step::leave, {});
  }
}

gboolean FileDrop::on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->context_) return FALSE;
  if (d->fetched_) {
    d->finish(time);
  } else {
    d->dropping_ = true;
    d->drop_time_ = time;
  }
  return TRUE;
}

void FileDrop::on_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                guint time, gpointer self) {
  auto* d = static_cast<FileDrop*>(self);
  if (context != d->context_ || d->fetched_) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  d->fetched_ = true;
  d->paths_ = local_paths(data);
  if (d->dropping_) return d->finish(d->drop_time_);
  if (!d->paths_.empty() && d->over_) {
    d->inside_ = true;
    d->tell_(Step::enter, {});
  }
  // The source may not move the pointer again; it learns at once whether it may drop here.
  gdk_drag_status(context, d->paths_.empty() ? GdkDragAction(0) : GDK_ACTION_COPY, time);
}

}  // namespace ostrel::fw::gtk
