/*
 * Turns constant permission tables and one list of granted identifiers into the lookup table of an
 * Authority. manifest_of() first expands each namespace record into owned permissions and sets; a
 * Resolver then walks the capability's identifiers through them, following sets until it reaches
 * single permissions, and writes each as command grants or as global scope values. The order is
 * fixed: build the manifests, construct the Resolver, expand every identifier, then take the
 * table. Bad data throws on the way, so no partly filled table is returned.
 */
#include "config/capability.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string_view>

namespace ostrel {

namespace {

// Manifest data, compact: each listed command gets an "allow-" and a "deny-" permission naming it alone;
// the default set opens with the "allow-" permissions of `default_commands`, then `default_members`.
// The check never reads manifests, so we carry each namespace only as far as the commands our code knows:
// all of them for most namespaces, a part for app, webview, window, fs and opener (fs's per-folder scope
// permissions and read/write sets are left out, nothing here reaches them).

using Names = std::span<const std::string_view>;

// For permissions the per-command pairs can't express: several commands under one name, or a scope
// without a command. The views point at constants of static storage, so the record owns nothing.
struct PermissionData {
  std::string_view name;
  Names allow;                   // commands; fs lists two scope names among them, carried as they are
  std::string_view scope_allow;  // JSON array text; empty: absent
  std::string_view scope_deny;
};

// Members are written as in PermissionSet: a bare name is looked up in the same namespace when the
// set is expanded.
struct SetData {
  std::string_view name;
  Names members;
};

// Both command lists yield permissions, but only default_commands enter the default set. A field
// left out of a kNamespaces record is an empty view and adds nothing.
struct NamespaceData {
  std::string_view name;
  Names default_commands;
  Names other_commands;
  Names default_members;
  std::span<const PermissionData> permissions;
  std::span<const SetData> sets;
};

// These members contain a colon, so expand() leaves "core" and continues with the default set of
// the namespace each one names.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default"};

constexpr std::string_view kApp[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
    "framework_version"};

constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view kMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text"};

constexpr std::string_view kPath[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"};

constexpr std::string_view kResources[] = {"close"};

constexpr std::string_view kTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};

constexpr std::string_view kWebviewDefault[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};

constexpr std::string_view kWindowDefault[] = {
    "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
    "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "theme", "title"};
// Outside the default set, so a capability must name each one it wants: close needs
// "core:window:allow-close". set_size is not in kMainPermissions and therefore gets no grant.
constexpr std::string_view kWindowOther[] = {
    "close", "maximize", "minimize", "set_title", "start_dragging", "toggle_maximize", "unmaximize",
    "set_size"};

constexpr std::string_view kDialogDefault[] = {"ask", "confirm", "message", "save", "open"};

constexpr std::string_view kFsCommands[] = {
    "exists", "read", "stat", "write", "mkdir", "read_dir", "read_file", "read_text_file",
    "read_text_file_lines", "read_text_file_lines_next"};
constexpr std::string_view kFsDefault[] = {
    "create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"};
// The scope name takes the same path as a command and ends up as the key
// "plugin:fs|scope-app-index".
constexpr std::string_view kFsCreateDirs[] = {"mkdir", "scope-app-index"};
constexpr std::string_view kFsReadDirs[] = {
    "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
    "exists", "scope-app-recursive"};
// The two deny entries have neither commands nor scope. Granting one adds no key to the command
// maps, but makes sure that a global scope for "fs" exists.
constexpr PermissionData kFsPermissions[] = {
    {"create-app-specific-dirs", kFsCreateDirs, {}, {}},
    {"read-app-specific-dirs-recursive", kFsReadDirs, {}, {}},
    {"deny-webview-data-linux", {}, {}, {}},
    {"deny-webview-data-windows", {}, {}, {}},
};
constexpr std::string_view kFsDenyDefault[] = {"deny-webview-data-linux", "deny-webview-data-windows"};
constexpr SetData kFsSets[] = {{"deny-default", kFsDenyDefault}};

constexpr std::string_view kOpenerDefault[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view kOpenerDefaultMembers[] = {"allow-default-urls"};
// Names no command, so its four patterns go into the global scope of "opener" instead of onto the
// open_url grant. They stay JSON text here because the table is constexpr; scope_values() parses
// them.
constexpr PermissionData kOpenerPermissions[] = {
    {"allow-default-urls",
     {},
     R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])",
     {}},
};

constexpr std::string_view kProcess[] = {"exit", "restart"};

constexpr std::string_view kShellDefault[] = {"open"};
constexpr std::string_view kShellOther[] = {"execute", "kill", "spawn", "stdin_write"};

constexpr std::string_view kStore[] = {
    "clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
    "save", "set", "values"};

constexpr std::string_view kUpdaterDefault[] = {"check", "download", "install", "download_and_install"};

// Names must be unique: permission_manifests() inserts with emplace, which keeps the first record
// of a name and drops a later one. The order of records has no effect, since lookups go through a
// map.
constexpr NamespaceData kNamespaces[] = {
    {.name = "core", .default_members = kCoreDefault},
    {.name = "core:app", .default_commands = kApp},
    {.name = "core:event", .default_commands = kEvent},
    {.name = "core:image", .default_commands = kImage},
    {.name = "core:menu", .default_commands = kMenu},
    {.name = "core:path", .default_commands = kPath},
    {.name = "core:resources", .default_commands = kResources},
    {.name = "core:tray", .default_commands = kTray},
    {.name = "core:webview", .default_commands = kWebviewDefault},
    {.name = "core:window", .default_commands = kWindowDefault, .other_commands = kWindowOther},
    {.name = "dialog", .default_commands = kDialogDefault},
    {.name = "fs",
     .other_commands = kFsCommands,
     .default_members = kFsDefault,
     .permissions = kFsPermissions,
     .sets = kFsSets},
    {.name = "opener",
     .default_commands = kOpenerDefault,
     .default_members = kOpenerDefaultMembers,
     .permissions = kOpenerPermissions},
    {.name = "process", .default_commands = kProcess},
    {.name = "shell", .default_commands = kShellDefault, .other_commands = kShellOther},
    {.name = "store", .default_commands = kStore},
    {.name = "updater", .default_commands = kUpdaterDefault},
};

// The one capability: window `main`, the embedded page only. Nothing of shell, no process exit, no
// separate update download or install.
constexpr std::string_view kMainWindows[] = {"main"};
// Overlap with a default set is allowed and adds a further equal entry. "core:default" already
// reaches is_maximized through "core:window:default", so with the explicit line
// "plugin:window|is_maximized" holds two entries.
constexpr std::string_view kMainPermissions[] = {
    "core:default",
    "core:window:allow-close", "core:window:allow-minimize", "core:window:allow-maximize",
    "core:window:allow-unmaximize", "core:window:allow-toggle-maximize", "core:window:allow-start-dragging",
    "core:window:allow-set-title", "core:window:allow-is-maximized",
    "dialog:default", "dialog:allow-open", "dialog:allow-save",
    "fs:default", "fs:allow-exists", "fs:allow-read", "fs:allow-stat", "fs:allow-write",
    "opener:default",
    "store:default",
    "updater:allow-check", "updater:allow-download-and-install",
    "process:allow-restart"};

// "toggle_maximize" -> "allow-toggle-maximize"
std::string command_permission(std::string_view prefix, std::string_view command) {
  // Only the permission name gets hyphens. The command itself is stored with its underscores, and
  // the table key is built from that spelling.
  std::string name(prefix);
  for (char c : command) name += c == '_' ? '-' : c;
  return name;
}

std::vector<std::string> strings(Names names) { return {names.begin(), names.end()}; }

// Empty text is not a JSON document, so it has to return before the parser. "[]" would give a
// present but empty list, which grant() treats as no scope.
std::optional<std::vector<fw::Json>> scope_values(std::string_view json_text) {
  if (json_text.empty()) return std::nullopt;
  const auto array = fw::Json::parse(json_text);
  return std::vector<fw::Json>(array.begin(), array.end());
}

void add_permission(Manifest& m, std::string_view ns, Permission p) {
  // Copied before the move below, because both the map key and the error text still need the name
  // once `p` has given up its strings.
  const std::string name = p.identifier;
  if (!m.permissions.emplace(name, std::move(p)).second)
    throw std::logic_error("permission `" + std::string(ns) + ":" + name + "` is listed twice");
}

// For shell this gives ten permissions, an allow and a deny for each of five commands, while the
// default set holds just "allow-open". A command in both lists, or an extra permission whose name
// matches a generated one, throws std::logic_error.
Manifest manifest_of(const NamespaceData& data) {
  Manifest m;
  m.default_set.identifier = "default";
  for (Names commands : {data.default_commands, data.other_commands})
    for (std::string_view c : commands) {
      add_permission(m, data.name,
                     {.identifier = command_permission("allow-", c), .commands_allow = {std::string(c)}});
      add_permission(m, data.name,
                     {.identifier = command_permission("deny-", c), .commands_deny = {std::string(c)}});
    }
  for (std::string_view c : data.default_commands)
    m.default_set.permissions.push_back(command_permission("allow-", c));
  // Kept in this order after the commands, since expansion follows the order of the vector.
  // Members are not checked here; an unknown name throws only when expand() reaches it.
  for (std::string_view member : data.default_members) m.default_set.permissions.emplace_back(member);
  for (const auto& p : data.permissions)
    add_permission(m, data.name,
                   {.identifier = std::string(p.name),
                    .commands_allow = strings(p.allow),
                    .scope_allow = scope_values(p.scope_allow),
                    .scope_deny = scope_values(p.scope_deny)});
  for (const auto& s : data.sets)
    m.permission_sets.emplace(std::string(s.name), PermissionSet{std::string(s.name), strings(s.members)});
  return m;
}

// "core:window:allow-close" -> {"core:window", "allow-close"}; "core:default" -> {"core", "default"}.
std::pair<std::string, std::string> split_identifier(std::string_view id) {
  // The last colon separates, because a namespace may contain one itself: splitting
  // "core:window:allow-close" at the first would look for "window:allow-close" in "core". "fs",
  // ":default" and "fs:" are all refused.
  const auto colon = id.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == id.size())
    throw std::invalid_argument("malformed permission identifier `" + std::string(id) + "`");
  return {std::string(id.substr(0, colon)), std::string(id.substr(colon + 1))};
}

// Command keys and global scopes go by the namespace without the core prefix: "plugin:window|close".
std::string plugin_name(std::string_view ns) {
  // Dropping the prefix could merge "core:x" with a plugin called "x"; no two names in kNamespaces
  // collide that way. Plain "core" lacks the colon and stays as it is.
  return std::string(ns.starts_with("core:") ? ns.substr(5) : ns);
}

// Collects the result of one capability over any number of expand() calls. It keeps a reference to
// the manifests, which must outlive it.
class Resolver {
 public:
  // Prepares the entries once, as they are the same for every command of the capability: one for
  // local pages, one for remote URLs, both or none. main_capability() yields a single local entry
  // for window "main".
  Resolver(const Capability& capability, const Manifests& manifests) : manifests_(manifests) {
    if (capability.local)
      entries_.push_back({.context = fw::ExecutionContext::Local,
                          .windows = capability.windows,
                          .webviews = capability.webviews});
    if (!capability.remote_urls.empty())
      entries_.push_back({.context = fw::ExecutionContext::Remote,
                          .windows = capability.windows,
                          .webviews = capability.webviews,
                          .remote_urls = capability.remote_urls});
  }

  // Resolves one name depth first. "default" is tested before the maps, then permissions come
  // before sets, so a permission hides a set of the same name. A permission ends the descent in
  // grant(); a set recurses into each member.
  void expand(const std::string& ns, const std::string& name) {
    const auto id = ns + ":" + name;
    const auto mit = manifests_.find(ns);
    if (mit == manifests_.end()) throw std::invalid_argument("unknown permission `" + id + "`");
    const Manifest& m = mit->second;
    const PermissionSet* set = nullptr;
    if (name == "default") {
      set = &m.default_set;
    } else if (auto p = m.permissions.find(name); p != m.permissions.end()) {
      grant(ns, p->second);
      return;
    } else if (auto s = m.permission_sets.find(name); s != m.permission_sets.end()) {
      set = &s->second;
    } else {
      throw std::invalid_argument("unknown permission `" + id + "`");
    }
    // Only sets on the current path are compared, not all sets seen so far. A set reached twice by
    // separate routes is therefore expanded twice, while one that leads back to itself throws
    // instead of recursing without end.
    if (std::find(open_sets_.begin(), open_sets_.end(), id) != open_sets_.end())
      throw std::invalid_argument("permission set `" + id + "` contains itself");
    open_sets_.push_back(id);
    for (const auto& member : set->permissions) {
      if (member.find(':') == std::string::npos) {
        expand(ns, member);
      } else {
        const auto [member_ns, member_name] = split_identifier(member);
        expand(member_ns, member_name);
      }
    }
    // Closes the set so that a later sibling may use it again. A throw skips this, which is
    // harmless in resolve_capability() because the resolver is discarded with it.
    open_sets_.pop_back();
  }

  // Moves the table out, so it has to be the last call on the resolver.
  fw::ResolvedTable take() { return std::move(table_); }

 private:
  // Sorts a permission by whether it names commands: without any, its scopes are appended to those
  // already gathered for the namespace; with some, they go to the allowed and denied maps under
  // the same entries.
  void grant(const std::string& ns, const Permission& p) {
    const bool has_scope =
        (p.scope_allow && !p.scope_allow->empty()) || (p.scope_deny && !p.scope_deny->empty());
    if (p.commands_allow.empty() && p.commands_deny.empty()) {
      // Created even when both lists stay empty: the plugin then reads an empty scope, not a missing one.
      auto& scope = table_.global_scopes[plugin_name(ns)];
      if (p.scope_allow)
        scope.allowed.insert(scope.allowed.end(), p.scope_allow->begin(), p.scope_allow->end());
      if (p.scope_deny) scope.denied.insert(scope.denied.end(), p.scope_deny->begin(), p.scope_deny->end());
      return;
    }
    // Grant entries carry no scope of their own; refuse data that would silently lose one.
    if (has_scope)
      throw std::invalid_argument("permission `" + ns + ":" + p.identifier +
                                  "` names commands and carries a scope");
    add(table_.allowed, ns, p.commands_allow);
    add(table_.denied, ns, p.commands_deny);
  }

  void add(fw::GrantMap& map, const std::string& ns, const std::vector<std::string>& commands) {
    // Returns before map[] could create a key with an empty list, so a capability for neither
    // local nor remote pages leaves both maps empty.
    if (entries_.empty()) return;
    for (const auto& command : commands) {
      // Appends rather than replaces, so permissions that name the same command add up. The
      // command close of "core:window" gets the key "plugin:window|close".
      auto& list = map["plugin:" + plugin_name(ns) + "|" + command];
      list.insert(list.end(), entries_.begin(), entries_.end());
    }
  }

  const Manifests& manifests_;
  std::vector<fw::GrantEntry> entries_;  // what one permission grants a command
  std::vector<std::string> open_sets_;   // sets being expanded, to catch a cycle
  fw::ResolvedTable table_;
};

}  // namespace

Manifests permission_manifests() {
  Manifests manifests;
  for (const auto& data : kNamespaces) manifests.emplace(std::string(data.name), manifest_of(data));
  return manifests;
}

Capability main_capability() {
  return {.windows = strings(kMainWindows), .local = true, .permissions = strings(kMainPermissions)};
}

// Expands in the order of the capability's list, which also sets the order of entries under a
// shared key. The first bad identifier throws and the unfinished table is lost with the resolver.
fw::ResolvedTable resolve_capability(const Capability& capability, const Manifests& manifests) {
  Resolver resolver(capability, manifests);
  for (const auto& id : capability.permissions) {
    const auto [ns, name] = split_identifier(id);
    resolver.expand(ns, name);
  }
  return resolver.take();
}

// Both temporaries live until the full expression ends, so the resolver's reference to the
// manifests stays valid throughout the call.
fw::ResolvedTable resolve_capability() {
  return resolve_capability(main_capability(), permission_manifests());
}

// Each call resolves everything again and returns a separate object; the const pointee lets its
// holders share it without changing the table.
std::shared_ptr<const fw::Authority> build_authority() {
  return std::make_shared<const fw::Authority>(resolve_capability());
}

}  // namespace ostrel
