#pragma once
// Files dragged onto the web view from another program. A file manager offers them as a text/uri-list,
// and WebKit hands such a drag to the page without its files (only the URI list and a link made of it),
// so the page could neither show its drop overlay nor open anything. The view takes these drags itself
// and tells the page, by path, what is over it and what was dropped; the page reads the files through
// its own host commands, and WebKit's sandbox stays as it is. Drags that start inside the page and
// drags that offer no URI list stay WebKit's.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrel::fw::gtk {

class FileDrop {
 public:
  enum class Step { enter, leave, drop };
  // Called on the main thread: `enter` when a drag of local files comes over the view, `leave` when it
  // leaves (also just before its drop), `drop` with the local paths of the drop in the order offered.
  // A drag whose URIs name no local file is refused and reported not at all.
  using Tell = std::function<void(Step, const std::vector<std::string>& paths)>;

  FileDrop(GtkWidget* view, Tell tell);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  void reset();
  void finish(guint time);

  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info,
                               guint time, gpointer self);

  GtkWidget* view_;
  Tell tell_;
  GdkDragContext* context_ = nullptr;  // the outside drag under way, held until it ends or another begins
  bool fetched_ = false;               // its URI list has arrived
  bool over_ = false;                  // the pointer is over the view
  bool inside_ = false;                // `enter` was told and `leave` not yet
  bool dropping_ = false;              // dropped before its URI list arrived
  guint drop_time_ = 0;
  std::vector<std::string> paths_;
};

}  // namespace ostrel::fw::gtk
