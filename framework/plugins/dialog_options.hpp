#pragma once
// The dialog plugin's arguments read into plain records, and the file filters built from them. Kept
// apart from the dialogs themselves so they can be tested without a display.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invoke.hpp"

namespace ostrel::fw {

struct FileFilterSpec {
  std::string name;
  std::vector<std::string> patterns;  // GTK glob patterns
};

struct FileDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilterSpec> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::optional<std::string> ok_label, cancel_label;
};

// "pdf" -> "*.[pP][dD][fF]": GTK 3 matches patterns case-sensitively, so each ASCII letter gets both
// cases. A leading "." is dropped, glob characters are taken literally, and "*" alone means every file.
// Empty for an empty extension.
std::string extension_pattern(std::string_view extension);

// `options` of "open" (save == false) or "save"; an absent or null `options` gives the defaults, a
// malformed one throws InvalidArgs naming the key "options".
FileDialogOptions read_file_dialog_options(const Invoke& inv, bool save);

// The arguments of "ask", "confirm" and "message": `message`, and optional `title`, `kind`
// ("info", "warning", "error"), `okLabel`, `cancelLabel`.
MessageDialogOptions read_message_dialog_options(const Invoke& inv);

// A new filter for the chooser (a floating reference that gtk_file_chooser_add_filter takes).
GtkFileFilter* make_file_filter(const FileFilterSpec& spec);

}  // namespace ostrel::fw
