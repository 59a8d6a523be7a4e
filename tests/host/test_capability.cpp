// The resolved capability of window `main` and the access check over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "config/capability.hpp"
#include "framework/acl.hpp"

namespace ostrel {
namespace {

using fw::ExecutionContext;
using fw::GrantEntry;
using fw::Json;
using fw::Origin;

// Resolved once and shared by the tests, which read it and change nothing.
const fw::ResolvedTable& table() {
  static const fw::ResolvedTable t = resolve_capability();
  return t;
}

// The static keeps the owner alive, so the returned reference stays valid for the whole run.
const fw::Authority& authority() {
  static const auto a = build_authority();
  return *a;
}

std::string namespace_of(const std::string& key) {
  // "plugin:window|close" -> "window"
  const auto bar = key.find('|');
  // 7 is the length of "plugin:". In "plugin:window|close" the bar is at 13, so 13 - 7 = 6
  // characters are taken. The caller checks the prefix first; a key without a bar would give
  // everything after the prefix.
  return key.substr(7, bar - 7);
}

TEST(ResolvedCapability, CountsKeysAndEntriesPerNamespace) {
  std::size_t entries = 0;
  std::map<std::string, int> keys_per_namespace;
  std::set<std::string> doubled;
  for (const auto& [key, list] : table().allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    entries += list.size();
    ++keys_per_namespace[namespace_of(key)];
    if (list.size() == 2) doubled.insert(key);
    EXPECT_LE(list.size(), 2u) << key;
  }
  // The numbers depend on each other: 127 keys with one entry and 4 with two make 131 keys and 135
  // entries, and the per-namespace counts below add up to 131. A changed grant usually needs
  // several of them adjusted together.
  EXPECT_EQ(table().allowed.size(), 131u);
  EXPECT_EQ(entries, 135u);
  EXPECT_EQ(doubled, (std::set<std::string>{"plugin:dialog|open", "plugin:dialog|save", "plugin:fs|exists",
                                            "plugin:window|is_maximized"}));
  const std::map<std::string, int> expected{{"app", 7},     {"event", 4},     {"image", 5},  {"menu", 22},
                                            {"path", 8},    {"resources", 1}, {"tray", 11},  {"webview", 4},
                                            {"window", 33}, {"dialog", 5},    {"fs", 12},    {"opener", 2},
                                            {"store", 14},  {"updater", 2},   {"process", 1}};
  EXPECT_EQ(keys_per_namespace, expected);
  EXPECT_TRUE(table().denied.empty());
}

TEST(ResolvedCapability, EveryEntryIsLocalForWindowMainWithoutScope) {
  // Fields left out here keep their defaults, and each entry is compared with this one as a whole
  // value.
  const GrantEntry expected{.context = ExecutionContext::Local, .windows = {"main"}};
  for (const auto& [key, list] : table().allowed)
    for (const auto& entry : list) EXPECT_EQ(entry, expected) << key;
}

TEST(ResolvedCapability, CarriesFileSystemScopeNamesAsCommandKeys) {
  // Scope names sit among the allowed keys just as command names do, so the count of 12 for "fs"
  // above includes them.
  for (const char* key : {"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive",
                          "plugin:app|framework_version", "plugin:window|internal_toggle_maximize"})
    EXPECT_TRUE(table().allowed.contains(key)) << key;
}

TEST(ResolvedCapability, GlobalScopes) {
  ASSERT_EQ(table().global_scopes.size(), 2u);
  // A namespace may have a global scope with empty lists, as here, which differs from having none:
  // "shell" below gives a null pointer.
  const auto* fs = authority().global_scope("fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_TRUE(fs->allowed.empty());
  EXPECT_TRUE(fs->denied.empty());

  const auto* opener = authority().global_scope("opener");
  ASSERT_NE(opener, nullptr);
  // Vectors compare element by element, so the order of these patterns is part of the expectation.
  const std::vector<Json> urls{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                               Json{{"url", "https://*"}}};
  EXPECT_EQ(opener->allowed, urls);
  EXPECT_TRUE(opener->denied.empty());

  EXPECT_EQ(authority().global_scope("shell"), nullptr);
}

TEST(ResolvedCapability, DoesNotDependOnPermissionOrder) {
  auto capability = main_capability();
  // Reversing swaps the relative order of every pair of permissions, so a rule by which the first
  // or the last one wins would show up as a different table.
  std::reverse(capability.permissions.begin(), capability.permissions.end());
  EXPECT_EQ(resolve_capability(capability, permission_manifests()), table());
}

// One question to the access check with the number of grants that should answer it. The webview
// label is not part of a case; the loop passes "main" each time.
struct CheckCase {
  const char* key;
  const char* window;
  Origin origin;
  std::size_t entries;  // 0: refused
};

// A default Origin counts as local, so the remote one has to switch that off as well as name its
// URL.
const Origin kLocal{};
const Origin kRemote{.local = false, .remote_url = "https://example.com/index.html"};

TEST(AccessCheck, MainCapability) {
  // The first three cases change one thing at a time: the same key is granted to local "main",
  // then refused for a remote page, then refused for another window.
  const CheckCase cases[] = {
      {"plugin:window|is_maximized", "main", kLocal, 2},
      {"plugin:window|is_maximized", "main", kRemote, 0},
      {"plugin:window|is_maximized", "settings", kLocal, 0},
      {"plugin:fs|read_file", "main", kLocal, 1},
      {"plugin:opener|open_url", "main", kLocal, 1},
      // What the page calls: events, title bar, drag region, tool dialogs, update flow.
      {"plugin:event|listen", "main", kLocal, 1},
      {"plugin:event|unlisten", "main", kLocal, 1},
      {"plugin:window|minimize", "main", kLocal, 1},
      {"plugin:window|toggle_maximize", "main", kLocal, 1},
      {"plugin:window|close", "main", kLocal, 1},
      {"plugin:window|start_dragging", "main", kLocal, 1},
      {"plugin:window|internal_toggle_maximize", "main", kLocal, 1},
      {"plugin:dialog|open", "main", kLocal, 2},
      {"plugin:dialog|save", "main", kLocal, 2},
      {"plugin:updater|check", "main", kLocal, 1},
      {"plugin:updater|download_and_install", "main", kLocal, 1},
      {"plugin:process|restart", "main", kLocal, 1},
      // Present in the manifests, never granted.
      {"plugin:shell|open", "main", kLocal, 0},
      {"plugin:updater|install", "main", kLocal, 0},
      {"plugin:updater|download", "main", kLocal, 0},
      {"plugin:process|exit", "main", kLocal, 0},
      {"plugin:window|set_size", "main", kLocal, 0},
      // Keys are matched exactly as sent.
      {"plugin:core:window|close", "main", kLocal, 0},
      {"plugin:window|Close", "main", kLocal, 0},
  };
  for (const auto& c : cases) {
    const auto entries = authority().check(c.key, c.window, "main", c.origin);
    SCOPED_TRACE(std::string(c.key) + " from " + c.window + (c.origin.local ? " (local)" : " (remote)"));
    // A refusal is an empty optional, not an empty list, so the two outcomes need different
    // expectations.
    if (c.entries == 0) {
      EXPECT_FALSE(entries.has_value());
    } else {
      // Leaves the test before the dereference below when a grant is lacking.
      ASSERT_TRUE(entries.has_value());
      EXPECT_EQ(entries->size(), c.entries);
    }
  }
}

TEST(AccessCheck, RefusalTextsHoldTheKeyAsSent) {
  EXPECT_EQ(fw::not_allowed_text("plugin:shell|open"), "Command plugin:shell|open not allowed by ACL");
  EXPECT_EQ(fw::not_allowed_text("plugin:updater|install"),
            "Command plugin:updater|install not allowed by ACL");
  EXPECT_EQ(fw::not_allowed_text("plugin:window|set_size"),
            "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(fw::not_found_text("Get_Drives"), "Command Get_Drives not found");
}

// The check's rules beyond what the one capability exercises, on a table made here.
TEST(AccessCheck, DeniedWinsAndLabelsOrUrlsMustMatch) {
  // Window and webview patterns are alternatives: "main" fits "ma?n" although webview "x" fits
  // nothing, and "panel-2" fits although window "other" does not. Only when both miss, as with
  // "other" and "x", is the call refused.
  const GrantEntry local_main{
      .context = ExecutionContext::Local, .windows = {"ma?n"}, .webviews = {"panel-*"}};
  const GrantEntry remote{
      .context = ExecutionContext::Remote, .windows = {"main"}, .remote_urls = {"https://*.ostrel.app/*"}};
  fw::ResolvedTable t;
  t.allowed["plugin:demo|a"] = {local_main, remote};
  t.allowed["plugin:demo|b"] = {local_main};
  // This entry names no window or webview, yet it overrides the grant for the same key above.
  t.denied["plugin:demo|b"] = {GrantEntry{.context = ExecutionContext::Local}};
  const fw::Authority a(std::move(t));

  const Origin ours{.local = false, .remote_url = "https://docs.ostrel.app/help"};
  const Origin theirs{.local = false, .remote_url = "https://example.com/"};
  // The remote entry names the same window but is left out, because its context does not fit. On a
  // refusal value() throws, which fails the test.
  EXPECT_EQ(a.check("plugin:demo|a", "main", "x", kLocal).value(), std::vector{local_main});
  EXPECT_EQ(a.check("plugin:demo|a", "other", "panel-2", kLocal).value(), std::vector{local_main});
  EXPECT_EQ(a.check("plugin:demo|a", "main", "x", ours).value(), std::vector{remote});
  EXPECT_FALSE(a.check("plugin:demo|a", "main", "x", theirs));
  EXPECT_FALSE(a.check("plugin:demo|a", "other", "x", kLocal));
  // Denied for the local context only: refused locally whatever the labels.
  EXPECT_FALSE(a.check("plugin:demo|b", "main", "x", kLocal));
}

TEST(AccessCheck, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A pattern has to cover the whole text, so "m*n" fits "main" but not "mains". A star may take
  // nothing, and "]" right after the opening bracket is an ordinary member. For "*a*b" against
  // "xaxxb" the stars take "x" and "xx".
  const Case cases[] = {
      {"main", "main", true},        {"main", "main2", false},   {"*", "", true},
      {"m*n", "main", true},         {"m*n", "mains", false},    {"?ain", "main", true},
      {"[mn]ain", "nain", true},     {"[!m]ain", "main", false}, {"win-[0-9]", "win-7", true},
      {"win-[0-9]", "win-x", false}, {"[]]", "]", true},         {"*a*b", "xaxxb", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  // An unclosed bracket makes the pattern invalid, and an invalid pattern matches nothing, not
  // even the identical text.
  EXPECT_FALSE(fw::glob_valid("[main"));
  EXPECT_FALSE(fw::glob_match("[main", "[main"));
}

TEST(AccessCheck, PatternThatDoesNotParseIsRefusedAtConstruction) {
  fw::ResolvedTable t;
  // The constructor has to reject the bad pattern; otherwise the entry would silently never match.
  t.allowed["plugin:demo|a"] = {GrantEntry{.windows = {"[main"}}};
  EXPECT_THROW(fw::Authority{std::move(t)}, std::invalid_argument);
}

// Resolution over manifests made here: nested sets, denied commands, and data mistakes.
TEST(Resolution, ExpandsNestedSetsAndRoutesDeniedCommands) {
  Manifests m;
  // Bare names such as "inner" are looked up within their own manifest. The "core:" of the
  // manifest's name does not reach the table, whose keys read "plugin:demo|a".
  m["core:demo"].default_set = {"default", {"inner", "deny-b"}};
  m["core:demo"].permission_sets["inner"] = {"inner", {"allow-a", "core:demo:allow-a"}};
  m["core:demo"].permissions["allow-a"] = {.identifier = "allow-a", .commands_allow = {"a"}};
  m["core:demo"].permissions["deny-b"] = {.identifier = "deny-b", .commands_deny = {"b"}};
  const auto t = resolve_capability({.windows = {"main"}, .permissions = {"core:demo:default"}}, m);
  ASSERT_EQ(t.allowed.size(), 1u);
  // The set reaches the permission twice, by its bare and by its full identifier, and each path
  // adds an entry; they are not merged.
  EXPECT_EQ(t.allowed.at("plugin:demo|a").size(), 2u);
  ASSERT_EQ(t.denied.size(), 1u);
  EXPECT_TRUE(t.denied.contains("plugin:demo|b"));
  EXPECT_TRUE(t.global_scopes.empty());
}

TEST(Resolution, RefusesUnknownIdentifiersCyclesAndScopedCommands) {
  Manifests m;
  // "default" leads to "loop" and "loop" back to "default", so expansion has to notice the cycle
  // instead of recursing without end.
  m["demo"].default_set = {"default", {"loop"}};
  m["demo"].permission_sets["loop"] = {"loop", {"default"}};
  // This permission allows a command and carries a scope of its own, a combination that resolution
  // refuses.
  m["demo"].permissions["scoped"] = {
      .identifier = "scoped", .commands_allow = {"a"}, .scope_allow = std::vector<Json>{Json{{"path", "/"}}}};
  // Each identifier is resolved in a call of its own, so one refusal cannot hide that another was
  // accepted.
  for (const char* id : {"demo:missing", "other:default", "demo", "demo:default", "demo:scoped"}) {
    EXPECT_THROW(resolve_capability({.windows = {"main"}, .permissions = {id}}, m), std::invalid_argument)
        << id;
  }
}

}  // namespace
}  // namespace ostrel
