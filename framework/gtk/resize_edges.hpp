#pragma once
// Resize edges for a window without decorations: thin input-only strips along the sides and corners,
// each with its cursor, that hand a press to the window manager's resize drag. The window's size hints
// keep the drag within its minimum and maximum size.
#include <gtk/gtk.h>

#include <array>

namespace ostrel::fw::gtk {

class ResizeEdges {
 public:
  explicit ResizeEdges(GtkWidget* window);
  ~ResizeEdges();
  ResizeEdges(const ResizeEdges&) = delete;
  ResizeEdges& operator=(const ResizeEdges&) = delete;

 private:
  // Four sides and, for each corner, one strip along each of its two sides.
  static constexpr std::size_t kStrips = 12;

  void create();
  void destroy();
  void place();
  void show_or_hide();

  static void on_realize(GtkWidget*, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);

  GtkWidget* window_;
  std::array<GdkWindow*, kStrips> strips_{};
  GdkWindowState state_ = GdkWindowState(0);
};

}  // namespace ostrel::fw::gtk
