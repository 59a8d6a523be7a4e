/*
 * Lays invisible child windows over the border of a GTK window and turns a primary press on one
 * into a resize drag. Realizing the window creates the strips and unrealizing destroys them, so
 * they can come and go more than once. Each size allocation places them anew; placing, mapping and
 * state changes all end in the step that shows and raises them or hides them. Index i means the
 * same strip in kLayout and strips_, and a set strips_[0] stands for the whole set.
 */
#include "framework/gtk/resize_edges.hpp"

#include <algorithm>
#include <iterator>

namespace ostrel::fw::gtk {

namespace {

// Thick enough to find with a mouse, thin enough to leave the page's own controls at the border alone.
constexpr int kBorder = 5;
// How far a corner's grip reaches along each of its sides.
constexpr int kCorner = 16;

// One strip: the edge it pulls, its cursor, and where it lies for a window of size (w, h).
struct Strip {
  GdkWindowEdge edge;
  const char* cursor;
  GdkRectangle (*rect)(int w, int h);
};

// In a window of 800 by 600 the north strip runs from x 16 to 784 and is 5 high. Each corner is an
// L of two entries, 16 by 5 and 5 by 16, which overlap in a 5 by 5 square; both name the same
// edge, so it does not matter which one is on top there.
constexpr Strip kLayout[] = {
    {GDK_WINDOW_EDGE_NORTH, "n-resize", [](int w, int) { return GdkRectangle{kCorner, 0, w - 2 * kCorner, kBorder}; }},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize",
     [](int w, int h) { return GdkRectangle{kCorner, h - kBorder, w - 2 * kCorner, kBorder}; }},
    {GDK_WINDOW_EDGE_WEST, "w-resize", [](int, int h) { return GdkRectangle{0, kCorner, kBorder, h - 2 * kCorner}; }},
    {GDK_WINDOW_EDGE_EAST, "e-resize",
     [](int w, int h) { return GdkRectangle{w - kBorder, kCorner, kBorder, h - 2 * kCorner}; }},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", [](int, int) { return GdkRectangle{0, 0, kCorner, kBorder}; }},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", [](int, int) { return GdkRectangle{0, 0, kBorder, kCorner}; }},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", [](int w, int) { return GdkRectangle{w - kCorner, 0, kCorner, kBorder}; }},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", [](int w, int) { return GdkRectangle{w - kBorder, 0, kBorder, kCorner}; }},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", [](int, int h) { return GdkRectangle{0, h - kBorder, kCorner, kBorder}; }},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", [](int, int h) { return GdkRectangle{0, h - kCorner, kBorder, kCorner}; }},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize",
     [](int w, int h) { return GdkRectangle{w - kCorner, h - kBorder, kCorner, kBorder}; }},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize",
     [](int w, int h) { return GdkRectangle{w - kBorder, h - kCorner, kBorder, kCorner}; }},
};
// kStrips is private to the class, so its value is repeated here; the loops index this table up to
// kStrips.
static_assert(std::size(kLayout) == 12);

}  // namespace

// The unrealize handler runs before GTK's own, which destroys the parent of the strips; the size
// handler runs after GTK's own, so it reads the new allocation.
ResizeEdges::ResizeEdges(GtkWidget* window) : window_(window) {
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect_after(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(on_unrealize), this);
  g_signal_connect_after(window_, "map", G_CALLBACK(on_map), this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // A window that is already realized sends no realize signal now, so its strips are made at once.
  if (gtk_widget_get_realized(window_)) create();
}

ResizeEdges::~ResizeEdges() {
  // A null window_ means the widget is gone; on_destroy has then already removed the strips and
  // disconnected the handlers.
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  destroy();
}

void ResizeEdges::create() {
  GdkWindow* parent = gtk_widget_get_window(window_);
  if (!parent || strips_[0]) return;
  GdkDisplay* display = gdk_window_get_display(parent);
  for (std::size_t i = 0; i < kStrips; ++i) {
    GdkWindowAttr attr{};
    attr.window_type = GDK_WINDOW_CHILD;
    attr.wclass = GDK_INPUT_ONLY;
    attr.event_mask = GDK_BUTTON_PRESS_MASK;
    attr.width = attr.height = 1;
    attr.cursor = gdk_cursor_new_from_name(display, kLayout[i].cursor);
    // A cursor theme may lack the name; the strip then still takes presses and shows its parent's
    // cursor.
    strips_[i] = gdk_window_new(parent, &attr, attr.cursor ? GDK_WA_CURSOR : 0);
    if (attr.cursor) g_object_unref(attr.cursor);
    // Its events go to the window widget, whose press handler below takes them.
    gtk_widget_register_window(window_, strips_[i]);
  }
  place();
}

void ResizeEdges::destroy() {
  for (GdkWindow*& strip : strips_) {
    if (!strip) continue;
    if (window_) gtk_widget_unregister_window(window_, strip);
    gdk_window_destroy(strip);
    // The loop variable is a reference, so this clears the array slot and lets create() build anew
    // after a later realize.
    strip = nullptr;
  }
}

void ResizeEdges::place() {
  if (!strips_[0]) return;
  const int w = gtk_widget_get_allocated_width(window_);
  const int h = gtk_widget_get_allocated_height(window_);
  for (std::size_t i = 0; i < kStrips; ++i) {
    GdkRectangle r = kLayout[i].rect(w, h);
    // In a window 20 wide the north strip's width comes out as 20 - 32 = -12, so it is raised to
    // 1.
    gdk_window_move_resize(strips_[i], r.x, r.y, std::max(r.width, 1), std::max(r.height, 1));
  }
  show_or_hide();
}

void ResizeEdges::show_or_hide() {
  // A maximized, tiled or full-screen window has no edge to pull, and one the user may not resize neither.
  const bool active = gtk_window_get_resizable(GTK_WINDOW(window_)) &&
                      !(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED));
  for (GdkWindow* strip : strips_) {
    if (!strip) continue;
    if (active) {
      gdk_window_show(strip);
      // Above the web view's own window, which may have been made after the strips.
      gdk_window_raise(strip);
    } else {
      gdk_window_hide(strip);
    }
  }
}

void ResizeEdges::on_realize(GtkWidget*, gpointer self) { static_cast<ResizeEdges*>(self)->create(); }

void ResizeEdges::on_unrealize(GtkWidget*, gpointer self) { static_cast<ResizeEdges*>(self)->destroy(); }

void ResizeEdges::on_destroy(GtkWidget*, gpointer self) {
  auto* edges = static_cast<ResizeEdges*>(self);
  edges->destroy();
  g_signal_handlers_disconnect_by_data(edges->window_, edges);
  edges->window_ = nullptr;
}

void ResizeEdges::on_map(GtkWidget*, gpointer self) { static_cast<ResizeEdges*>(self)->show_or_hide(); }

void ResizeEdges::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) { static_cast<ResizeEdges*>(self)->place(); }

gboolean ResizeEdges::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* edges = static_cast<ResizeEdges*>(self);
  // The event carries the whole set of state bits, not the change, so it replaces the old value.
  edges->state_ = e->new_window_state;
  edges->show_or_hide();
  return FALSE;
}

gboolean ResizeEdges::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* edges = static_cast<ResizeEdges*>(self);
  if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY) return FALSE;
  for (std::size_t i = 0; i < kStrips; ++i) {
    // A press that propagates up from a child widget carries that widget's GdkWindow, matches no
    // strip and is passed on.
    if (e->window != edges->strips_[i]) continue;
    gtk_window_begin_resize_drag(GTK_WINDOW(edges->window_), kLayout[i].edge, static_cast<gint>(e->button),
                                 static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
    return TRUE;
  }
  return FALSE;
}

}  // namespace ostrel::fw::gtk
