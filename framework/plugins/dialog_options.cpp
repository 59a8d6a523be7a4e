/*
 * Turns the JSON arguments of dialog commands into checked option structs, and file extensions
 * into glob patterns for GTK. File options come from a nested `options` object and message options
 * from the top-level arguments; the first value found wrong throws InvalidArgs, so a caller gets a
 * complete struct or none. Each filter's extensions pass through extension_pattern while the
 * options are read, and make_file_filter later hands the finished patterns to GTK.
 */
#include "framework/plugins/dialog_options.hpp"

namespace ostrel::fw {

namespace {

[[noreturn]] void bad_options(const Invoke& inv, const std::string& why) {
  throw InvalidArgs(invalid_args_text("options", inv.command, why));
}

std::optional<std::string> optional_string(const Invoke& inv, const Json& o, const char* key) {
  // The presence check comes first because indexing a const JSON object with a missing key is
  // undefined. An empty text is returned as it is, for the caller to judge.
  if (!o.contains(key) || o[key].is_null()) return std::nullopt;
  if (!o[key].is_string()) bad_options(inv, std::string("needs `") + key + "` to be text");
  return o[key].get<std::string>();
}

// Absent and null mean false; 1 or "true" is refused, not converted.
bool optional_bool(const Invoke& inv, const Json& o, const char* key) {
  if (!o.contains(key) || o[key].is_null()) return false;
  if (!o[key].is_boolean()) bad_options(inv, std::string("needs `") + key + "` to be true or false");
  return o[key].get<bool>();
}

std::vector<FileFilterSpec> read_filters(const Invoke& inv, const Json& o) {
  std::vector<FileFilterSpec> out;
  if (!o.contains("filters") || o["filters"].is_null()) return out;
  const Json& filters = o["filters"];
  if (!filters.is_array()) bad_options(inv, "needs `filters` to be a list");
  for (const Json& f : filters) {
    if (!f.is_object()) bad_options(inv, "needs each filter to be an object with `name` and `extensions`");
    FileFilterSpec spec;
    spec.name = optional_string(inv, f, "name").value_or("");
    // Unlike `name`, this key is required.
    if (!f.contains("extensions") || !f["extensions"].is_array()) bad_options(inv, "needs each filter's `extensions` to be a list");
    for (const Json& e : f["extensions"]) {
      if (!e.is_string()) bad_options(inv, "needs each filter's extensions to be text");
      std::string pattern = extension_pattern(e.get<std::string>());
      if (!pattern.empty()) spec.patterns.push_back(std::move(pattern));
    }
    // Without a name the extensions serve as one: ["png", "jpg"] gives "*.png, *.jpg".
    if (spec.name.empty()) {
      for (const Json& e : f["extensions"]) spec.name += (spec.name.empty() ? "*." : ", *.") + e.get<std::string>();
    }
    // A filter without a pattern would hide every file; leave it out.
    if (!spec.patterns.empty()) out.push_back(std::move(spec));
  }
  return out;
}

}  // namespace

// Spells out both cases of each ASCII letter so that the glob ignores case: ".PNG" gives
// "*.[pP][nN][gG]" and "mp3" gives "*.[mM][pP]3". Glob characters are escaped to stand for
// themselves. "" and "." give an empty pattern, which read_filters drops.
std::string extension_pattern(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return {};
  // Not "*.*", which would miss names without a dot.
  if (extension == "*") return "*";
  std::string out = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

FileDialogOptions read_file_dialog_options(const Invoke& inv, bool save) {
  FileDialogOptions out;
  out.title = save ? "Save File" : "Open File";
  if (!inv.args.is_object() || !inv.args.contains("options") || inv.args["options"].is_null()) return out;
  const Json& o = inv.args["options"];
  if (!o.is_object()) bad_options(inv, "must be an object");
  out.filters = read_filters(inv, o);
  out.default_path = optional_string(inv, o, "defaultPath");
  if (out.default_path && out.default_path->empty()) out.default_path.reset();
  // For a save these two keys are not even type-checked.
  if (!save) {
    out.multiple = optional_bool(inv, o, "multiple");
    out.directory = optional_bool(inv, o, "directory");
    if (out.directory) out.title = "Open Folder";
  }
  // Read last so that it wins over "Open Folder"; an empty title keeps the default.
  if (auto title = optional_string(inv, o, "title"); title && !title->empty()) out.title = *title;
  return out;
}

MessageDialogOptions read_message_dialog_options(const Invoke& inv) {
  MessageDialogOptions out;
  out.message = inv.arg_string("message");
  out.title = inv.arg_optional_string("title").value_or("");
  if (auto kind = inv.arg_optional_string("kind")) {
    if (*kind == "info") out.kind = MessageKind::Info;
    else if (*kind == "warning") out.kind = MessageKind::Warning;
    else if (*kind == "error") out.kind = MessageKind::Error;
    else throw InvalidArgs(invalid_args_text("kind", inv.command, "must be info, warning or error, not \"" + *kind + "\""));
  }
  // Left unset when not given, because the default depends on the buttons: "_Cancel" in one
  // dialog, "_No" in another.
  out.ok_label = inv.arg_optional_string("okLabel");
  out.cancel_label = inv.arg_optional_string("cancelLabel");
  return out;
}

// The result carries a floating reference, which the chooser takes over when the filter is added;
// a caller that does not add it must release it.
GtkFileFilter* make_file_filter(const FileFilterSpec& spec) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, spec.name.c_str());
  for (const std::string& p : spec.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
  return filter;
}

}  // namespace ostrel::fw
