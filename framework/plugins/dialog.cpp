// The dialog plugin: GTK file choosers for "open" and "save", message dialogs for "ask", "confirm" and
// "message". Each dialog is modal over window `main` but never runs a nested loop: the command answers
// from the dialog's "response" signal, so the page and the host keep running while it shows.
// GtkFileChooserDialog rather than the native chooser: under a session bus the native one may hand off to
// a desktop portal, a separate process that tests cannot reach.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "framework/gtk/runtime.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/dialog_options.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

namespace {

// Deleters for what GLib and GTK hand over, so that early returns and exceptions release it too.
// `std::unique_ptr` does not call them when it holds null.
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
// Frees the list's nodes and drops the reference held on each element; `g_slist_free` alone would
// leak the files.
struct GFileListFree {
  void operator()(GSList* l) const { g_slist_free_full(l, g_object_unref); }
};
// GTK keeps its own reference to a top-level window, so dropping ours would not close it;
// destroying it does.
struct WidgetDestroy {
  void operator()(GtkWidget* w) const { gtk_widget_destroy(w); }
};
using GCharPtr = std::unique_ptr<char, GFree>;
using OwnedDialog = std::unique_ptr<GtkWidget, WidgetDestroy>;

// Turns the dialog's response into the command's answer.
using ResponseReader = std::function<CommandResult(GtkWidget* dialog, int response)>;

// One showing dialog and the answer it owes. Owns the dialog; deletes itself once it has answered.
class PendingDialog {
 public:
  // Takes the widget over so that it has an owner at each step: `dialog` still holds it if the
  // allocation throws, and `self` holds it until the handlers are connected and the window is
  // shown. From then on one of the two signals ends the object. `on_destroy` is the answer for a
  // dialog that vanishes without a response.
  static void show(OwnedDialog dialog, Respond respond, ResponseReader read, CommandResult on_destroy) {
    auto self = std::unique_ptr<PendingDialog>(
        new PendingDialog(dialog.get(), std::move(respond), std::move(read), std::move(on_destroy)));
    GtkWidget* d = dialog.release();  // from here the pending dialog owns it
    g_signal_connect(d, "response", G_CALLBACK(on_response), self.get());
    // The id is kept because the destructor has to disconnect this handler before it destroys the
    // widget.
    self->destroy_handler_ = g_signal_connect(d, "destroy", G_CALLBACK(on_destroyed), self.get());
    gtk_widget_show(d);
    gtk_window_present(GTK_WINDOW(d));
    self.release();  // the signal handlers delete it
  }

  PendingDialog(const PendingDialog&) = delete;
  PendingDialog& operator=(const PendingDialog&) = delete;

  // `dialog_` is still set after a response, and null after "destroy". In the first case the
  // handler is disconnected first: destroying the widget emits "destroy", which would otherwise
  // enter on_destroyed, answer a second time and delete this object again.
  ~PendingDialog() {
    if (dialog_) {
      g_signal_handler_disconnect(dialog_, destroy_handler_);
      gtk_widget_destroy(dialog_);
    }
  }

 private:
  PendingDialog(GtkWidget* dialog, Respond respond, ResponseReader read, CommandResult on_destroy)
      : dialog_(dialog), respond_(std::move(respond)), read_(std::move(read)), on_destroy_(std::move(on_destroy)) {}

  // Both callers are callbacks from GTK's C code, which no exception may cross, and both go on to
  // `delete self`, so whatever `respond_` throws ends here.
  void answer(CommandResult result) noexcept {
    try {
      respond_(std::move(result));
    } catch (...) {
      // The page's request is gone; nothing is left to tell.
    }
  }

  // Also runs when the user closes the dialog's window, which GTK reports as
  // GTK_RESPONSE_DELETE_EVENT; the readers below treat that like a cancel.
  static void on_response(GtkDialog*, gint response, gpointer data) {
    auto* self = static_cast<PendingDialog*>(data);
    CommandResult result = CommandResult::null();
    try {
      // Must run while the widget still exists, since a file chooser's selection is read from it.
      // A throwing reader becomes an error answer, so the command is not left waiting.
      result = self->read_(self->dialog_, response);
    } catch (const std::exception& e) {
      result = CommandResult::error(e.what());
    } catch (...) {
      result = CommandResult::error("the dialog failed");
    }
    self->answer(std::move(result));
    delete self;
  }

  // The dialog went away without an answer (its parent window closed): answer as if cancelled.
  static void on_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<PendingDialog*>(data);
    // GTK is already destroying the widget; null keeps the destructor from touching it again.
    self->dialog_ = nullptr;
    // The reader would need the widget, so the answer prepared in show() is used instead.
    self->answer(std::move(self->on_destroy_));
    delete self;
  }

  GtkWidget* dialog_;
  gulong destroy_handler_ = 0;
  Respond respond_;
  ResponseReader read_;
  CommandResult on_destroy_;
};

// The parent for dialogs, or null when the invoke carries no GtkApp or window `main` does not
// exist. GTK accepts null: the dialog then shows without a parent.
GtkWindow* main_window(const Invoke& inv) {
  auto* app = dynamic_cast<gtk::GtkApp*>(inv.app);
  if (!app) return nullptr;
  gtk::Window* w = app->window("main");
  return w ? w->gtk_window() : nullptr;
}

// Empty when the file has no local path, for which GIO answers null.
std::string local_path(GFile* file) {
  GCharPtr path(g_file_get_path(file));
  return path ? std::string(path.get()) : std::string();
}

// Where the chooser starts: a folder opens it; a file path opens its folder and proposes (save) or
// selects (open) its name; a bare name is proposed as the new file's name.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  // For "/home/u/a.txt", save opens /home/u and proposes "a.txt"; open selects the file if it
  // exists and otherwise only opens the folder. A relative path such as "docs/a.txt" never sets
  // the folder: save proposes "a.txt", and open ignores it.
  const bool absolute = g_path_is_absolute(path.c_str());
  if (absolute && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  GCharPtr base(g_path_get_basename(path.c_str()));
  if (absolute) {
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir.get());
    if (!save && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      gtk_file_chooser_select_filename(chooser, path.c_str());
      return;
    }
  }
  if (save) gtk_file_chooser_set_current_name(chooser, base.get());
}

void show_file_dialog(const Invoke& inv, bool save, Respond respond) {
  // Bad options throw here, before a dialog exists and with nothing answered.
  const FileDialogOptions o = read_file_dialog_options(inv, save);
  const GtkFileChooserAction action = save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An underscore marks the letter that works as the button's keyboard mnemonic; the null ends the
  // variable argument list.
  OwnedDialog owned(gtk_file_chooser_dialog_new(o.title.c_str(), main_window(inv), action, "_Cancel",
                                                GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                GTK_RESPONSE_ACCEPT, nullptr));
  GtkWidget* dialog = owned.get();
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The answer is made of paths, so only files that have one are offered.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, !save && o.multiple);
  // GTK asks about an existing file inside the chooser, before the accepting response is emitted.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilterSpec& f : o.filters) gtk_file_chooser_add_filter(chooser, make_file_filter(f));
  if (o.default_path) apply_default_path(chooser, *o.default_path, save);

  // The reader captures this by value, because `o` is gone by the time the user responds.
  const bool multiple = !save && o.multiple;
  PendingDialog::show(
      std::move(owned), std::move(respond),
      [multiple](GtkWidget* d, int response) {
        if (response != GTK_RESPONSE_ACCEPT) return CommandResult::null();
        GtkFileChooser* c = GTK_FILE_CHOOSER(d);
        if (multiple) {
          std::unique_ptr<GSList, GFileListFree> files(gtk_file_chooser_get_files(c));
          Json paths = Json::array();
          for (GSList* l = files.get(); l; l = l->next) {
            std::string p = local_path(G_FILE(l->data));
            if (!p.empty()) paths.push_back(std::move(p));
          }
          // With `multiple` the answer is a list even for one file, ["/home/u/a.png"], where a
          // single choice gives the plain text "/home/u/a.png". An empty list becomes null, the
          // same as a cancel.
          return paths.empty() ? CommandResult::null() : CommandResult::json(std::move(paths));
        }
        std::unique_ptr<GFile, GObjectUnref> file(gtk_file_chooser_get_file(c));
        std::string p = file ? local_path(file.get()) : std::string();
        return p.empty() ? CommandResult::null() : CommandResult::json(std::move(p));
      },
      CommandResult::null());
}

// Decides the answer's shape as well as the buttons: Ok answers null, the other two answer true or
// false.
enum class MessageButtons { Ok, OkCancel, YesNo };

void show_message_dialog(const Invoke& inv, MessageButtons buttons, Respond respond) {
  const MessageDialogOptions o = read_message_dialog_options(inv);
  const GtkMessageType type = o.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                              : o.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                             : GTK_MESSAGE_INFO;
  GtkWindow* parent = main_window(inv);
  // The message goes through "%s" so that a percent sign in it, as in "50% done", is not read as a
  // format. The buttons are added below because their labels can be replaced. A yes/no dialog is
  // shown as a question whatever `kind` says.
  OwnedDialog owned(gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      buttons == MessageButtons::YesNo ? GTK_MESSAGE_QUESTION : type, GTK_BUTTONS_NONE, "%s", o.message.c_str()));
  GtkWidget* dialog = owned.get();
  std::string title = o.title;
  if (title.empty() && inv.app) title = inv.app->context().config.product_name;
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

  // Used twice: as the default response, and as the one response that the reader turns into true.
  GtkResponseType accept = GTK_RESPONSE_OK;
  switch (buttons) {
    case MessageButtons::Ok:
      gtk_dialog_add_button(GTK_DIALOG(dialog), o.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      break;
    case MessageButtons::OkCancel:
      gtk_dialog_add_button(GTK_DIALOG(dialog), o.cancel_label.value_or("_Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), o.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      break;
    case MessageButtons::YesNo:
      gtk_dialog_add_button(GTK_DIALOG(dialog), o.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(dialog), o.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
      accept = GTK_RESPONSE_YES;
      break;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), accept);
  const bool answers_bool = buttons != MessageButtons::Ok;
  PendingDialog::show(
      std::move(owned), std::move(respond),
      [answers_bool, accept](GtkWidget*, int response) {
        // Compares with the accepting response only, so No, Cancel and a closed window all give
        // false.
        return answers_bool ? CommandResult::json(response == accept) : CommandResult::null();
      },
      answers_bool ? CommandResult::json(false) : CommandResult::null());
}

class DialogPlugin final : public NamedPlugin {
 public:
  DialogPlugin() : NamedPlugin("dialog") {}

  // Returns true as soon as the dialog is showing; the answer follows from its signal. No state is
  // kept here, since each PendingDialog looks after itself.
  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    if (command == "open" || command == "save") {
      show_file_dialog(inv, command == "save", std::move(respond));
    } else if (command == "message") {
      show_message_dialog(inv, MessageButtons::Ok, std::move(respond));
    } else if (command == "confirm") {
      show_message_dialog(inv, MessageButtons::OkCancel, std::move(respond));
    } else if (command == "ask") {
      show_message_dialog(inv, MessageButtons::YesNo, std::move(respond));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace ostrel::fw
