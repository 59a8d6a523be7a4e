// The key-value store plugin: JSON objects kept in files under the user's data folder for this
// application, written pretty-printed with a two-space indent. `load` answers a resource id that the other
// commands take as `rid`. A store path comes from the page, so it must stay inside that folder: absolute
// paths and ".." components are refused.
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <map>
#include <memory>
#include <variant>

#include "framework/app_handle.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/named_plugin.hpp"
#include "framework/plugins/store_path.hpp"
#include "framework/plugins/user_dirs.hpp"

namespace ostrel::fw {

// Walks the path component by component. The loop runs while i is at most the length, so "a/"
// still yields a last empty component and is refused as naming no file. Only a whole ".."
// component is refused, so "a..b" passes. This check must come before store_path_key, which would
// silently turn "/a" into "a".
std::optional<std::string> store_path_refusal(std::string_view path) {
  if (path.empty()) return "store path is empty";
  if (path.find('\0') != std::string_view::npos) return "store path holds a NUL character";
  if (path.front() == '/') return "store path must be relative to the data folder: " + std::string(path);
  std::string_view last;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") return "store path must not leave the data folder: " + std::string(path);
    last = part;
    i = j + 1;
  }
  if (last.empty() || last == ".") return "store path names no file: " + std::string(path);
  return std::nullopt;
}

// Expects a path that store_path_refusal has accepted, since ".." is kept here like an ordinary
// name. Empty and "." components are skipped and a slash is added only between kept ones, so
// "a/./b" and "a//b" both become "a/b".
std::string store_path_key(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out;
}

std::string store_data_folder(const std::string& identifier) { return user_data_dir() + "/" + identifier; }

namespace {

// Memory handed out by GLib goes back through g_free, not delete.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Owns the GError that a GLib call may store through &error.e. Copying is deleted because two
// owners would free the same error; g_clear_error does nothing while e is null.
struct GErrorPtr {
  GError* e = nullptr;
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { g_clear_error(&e); }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

// One open store. Commands work on data in memory, and the file changes only through
// write_store_file. defaults stays as load received it, for reset and for a missing file.
struct Store {
  std::string relative;  // store_path_key of the loaded path: the key of the open stores
  std::string file;      // absolute
  Json defaults = Json::object();
  Json data = Json::object();
  bool auto_save = true;
};

// The file's object, `defaults` when there is no file yet, or an error text.
std::variant<Json, std::string> read_store_file(const std::string& file, const Json& defaults) {
  char* raw = nullptr;
  gsize size = 0;
  GErrorPtr error;
  if (!g_file_get_contents(file.c_str(), &raw, &size, &error.e)) {
    // A missing file counts as a new store, not a failure; nothing is written until the first
    // save.
    if (g_error_matches(error.e, G_FILE_ERROR, G_FILE_ERROR_NOENT)) return defaults;
    return "failed to read store " + file + ": " + error.text();
  }
  // Ownership is taken before parsing, so the buffer is freed on every way out, exceptions
  // included.
  GCharPtr owned(raw);
  Json parsed;
  try {
    parsed = parse_json(std::string_view(raw, size));
  } catch (const JsonTooDeep& e) {
    return "store " + file + " is not usable: " + e.what();
  } catch (const Json::exception&) {
    return "store " + file + " is not valid JSON";
  }
  // serve looks values up by string key, which needs an object, so valid JSON such as an array or
  // a bare number is refused here.
  if (!parsed.is_object()) return "store " + file + " does not hold a JSON object";
  return parsed;
}

// Replaces the file as a whole (temporary file in the same folder, then a rename), so a failed save
// leaves the last good store in place.
std::optional<std::string> write_store_file(const std::string& file, const Json& data) {
  GCharPtr dir(g_path_get_dirname(file.c_str()));
  // The mode applies to folders created by this call; a folder that already exists counts as
  // success.
  if (g_mkdir_with_parents(dir.get(), 0700) != 0) {
    // errno is copied first, because building the message may change it.
    int err = errno;
    return "failed to create folder " + std::string(dir.get()) + ": " + g_strerror(err);
  }
  // With the replace handler, invalid UTF-8 in a string is written as U+FFFD; the default handler
  // would throw.
  const std::string text = data.dump(2, ' ', false, Json::error_handler_t::replace);
  GErrorPtr error;
  if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error.e)) {
    return "failed to save store " + file + ": " + error.text();
  }
  return std::nullopt;
}

// Keeps the open stores by resource id: load registers one, handle finds it again by `rid`, and
// serve runs the command on it. Nothing here removes an entry, so an answered id stays valid as
// long as the plugin object.
class StorePlugin final : public NamedPlugin {
 public:
  StorePlugin() : NamedPlugin("store") {}

  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    if (command == "load") {
      respond(load(inv));
      return true;
    }
    if (command == "get_store") {
      std::string path = inv.arg_string("path");
      // A refused path cannot belong to an open store, so the answer is null, as for a store that
      // was not loaded, rather than an error.
      if (store_path_refusal(path)) {
        respond(CommandResult::null());
        return true;
      }
      path = store_path_key(path);
      for (const auto& [rid, s] : stores_) {
        if (s->relative == path) {
          respond(CommandResult::json(rid));
          return true;
        }
      }
      respond(CommandResult::null());
      return true;
    }
    static const char* const kStoreCommands[] = {"set",  "get",    "has",     "delete", "clear", "reset",
                                                 "keys", "values", "entries", "length", "reload", "save"};
    bool known = false;
    // The name is checked before `rid`, so a command of no concern here returns false instead of
    // failing on its arguments. serve relies on this list too: a name it does not compare itself
    // is run as save.
    for (const char* c : kStoreCommands) known = known || command == c;
    if (!known) return false;

    const Json& rid_arg = inv.arg_json("rid");
    // The JSON type decides, not the value: 2 passes, while 2.0 and "2" are refused.
    if (!rid_arg.is_number_integer()) {
      throw InvalidArgs(invalid_args_text("rid", inv.command, "must be a whole number"));
    }
    auto it = stores_.find(rid_arg.get<std::int64_t>());
    if (it == stores_.end()) {
      respond(CommandResult::error("no store with resource id " + rid_arg.dump()));
      return true;
    }
    respond(serve(command, inv, *it->second));
    return true;
  }

 private:
  // Checks the options, then the path, then reads the file. When the path is already open, its
  // existing id is answered and the new `defaults` and `autoSave` are checked but not applied.
  CommandResult load(const Invoke& inv) {
    std::string path = inv.arg_string("path");
    Json defaults = Json::object();
    bool auto_save = true;
    if (inv.args.contains("options") && !inv.args["options"].is_null()) {
      const Json& o = inv.args["options"];
      if (!o.is_object()) throw InvalidArgs(invalid_args_text("options", inv.command, "must be an object"));
      // The contains test must come first: o is const, and the const operator[] of the JSON
      // library may not be given a missing key. An explicit null counts as not given.
      if (o.contains("defaults") && !o["defaults"].is_null()) {
        if (!o["defaults"].is_object()) {
          throw InvalidArgs(invalid_args_text("options", inv.command, "needs `defaults` to be an object"));
        }
        defaults = o["defaults"];
      }
      if (o.contains("autoSave") && !o["autoSave"].is_null()) {
        if (!o["autoSave"].is_boolean()) {
          throw InvalidArgs(invalid_args_text("options", inv.command, "needs `autoSave` to be true or false"));
        }
        auto_save = o["autoSave"].get<bool>();
      }
    }
    if (auto refusal = store_path_refusal(path)) return CommandResult::error(*refusal);
    path = store_path_key(path);
    for (const auto& [rid, s] : stores_) {
      if (s->relative == path) return CommandResult::json(rid);  // one open store per file
    }
    if (!inv.app) return CommandResult::error("the store needs the running application");
    auto store = std::make_unique<Store>();
    store->relative = path;
    store->file = store_data_folder(inv.app->context().config.identifier) + "/" + path;
    store->defaults = std::move(defaults);
    store->auto_save = auto_save;
    auto read = read_store_file(store->file, store->defaults);
    // Returning before an id is taken leaves no entry for an unusable file, so a later load reads
    // it afresh.
    if (auto* text = std::get_if<std::string>(&read)) return CommandResult::error(*text);
    store->data = std::move(std::get<Json>(read));
    std::int64_t rid = next_rid_++;
    stores_.emplace(rid, std::move(store));
    return CommandResult::json(rid);
  }

  // Runs after s.data has been changed. If the automatic save fails, the page gets the error but
  // the change stays in memory, where get sees it and a later save can write it. Without auto_save
  // the file waits for an explicit save.
  static CommandResult changed(Store& s, Json answer) {
    if (s.auto_save) {
      if (auto failure = write_store_file(s.file, s.data)) return CommandResult::error(*failure);
    }
    return CommandResult::json(std::move(answer));
  }

  static CommandResult serve(const std::string& command, const Invoke& inv, Store& s) {
    if (command == "set") {
      std::string key = inv.arg_string("key");
      s.data[key] = inv.arg_json("value");
      return changed(s, nullptr);
    }
    if (command == "get") {
      std::string key = inv.arg_string("key");
      auto it = s.data.find(key);
      // A missing key and a stored null both answer null; has tells them apart.
      return CommandResult::json(it == s.data.end() ? Json(nullptr) : *it);
    }
    if (command == "has") return CommandResult::json(s.data.contains(inv.arg_string("key")));
    if (command == "delete") {
      bool existed = s.data.erase(inv.arg_string("key")) > 0;
      // Deleting a missing key changes nothing, so it answers false without writing the file.
      return existed ? changed(s, true) : CommandResult::json(false);
    }
    if (command == "clear") {
      s.data = Json::object();
      return changed(s, nullptr);
    }
    if (command == "reset") {
      // Assigned as a copy, so later changes to data leave defaults intact for the next reset.
      s.data = s.defaults;
      return changed(s, nullptr);
    }
    if (command == "keys" || command == "values" || command == "entries") {
      Json out = Json::array();
      for (const auto& [k, v] : s.data.items()) {
        if (command == "keys") out.push_back(k);
        else if (command == "values") out.push_back(v);
        else out.push_back(Json::array({k, v}));
      }
      return CommandResult::json(std::move(out));
    }
    if (command == "length") return CommandResult::json(s.data.size());
    if (command == "reload") {
      // Changes not yet saved are replaced by what the file holds, or by the defaults if it is
      // gone. On a read error data is left as it was.
      auto read = read_store_file(s.file, s.defaults);
      if (auto* text = std::get_if<std::string>(&read)) return CommandResult::error(*text);
      s.data = std::move(std::get<Json>(read));
      return CommandResult::null();
    }
    // save
    if (auto failure = write_store_file(s.file, s.data)) return CommandResult::error(*failure);
    return CommandResult::null();
  }

  std::map<std::int64_t, std::unique_ptr<Store>> stores_;
  std::int64_t next_rid_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace ostrel::fw
