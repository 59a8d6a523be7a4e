// The fs, store and dialog plugins as the page reaches them: their commands through Plugin::handle with
// the application's real capability, real files in temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/app_description.hpp"
#include "config/capability.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/dialog_options.hpp"
#include "framework/plugins/fs_scope.hpp"
#include "framework/plugins/store_path.hpp"

namespace fs = std::filesystem;
namespace fw = ostrel::fw;
using fw::CommandResult;
using fw::Json;

namespace {

// The part of the running application that these plugins read: the context (identifier, capability).
class FakeApp final : public fw::AppHandle {
 public:
  // Takes the real configuration, so the identifier and the folders derived from it match the
  // application's, while each test chooses the authority.
  explicit FakeApp(std::shared_ptr<const fw::Authority> authority) {
    context_.config = ostrel::app_config();
    context_.authority = std::move(authority);
  }
  // Events are accepted and dropped; a command that emits one goes on as if that had worked.
  bool emit(std::string_view, const Json&) override { return true; }
  bool emit_to(std::string_view, std::string_view, const Json&) override { return true; }
  // There is no window here, so code that looks one up has to cope with null.
  fw::WindowHandle* get_window(std::string_view) override { return nullptr; }
  fw::StateRegistry& state() override { return state_; }
  const fw::Context& context() const override { return context_; }
  // Runs the work at once on the calling thread, as spawn does below. That is why an answer given
  // from posted work is already there when handle returns, which the helper `call` depends on.
  void post_to_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  void restart() override {}

 private:
  fw::Context context_;
  fw::StateRegistry state_;
};

// Runs one command and answers what it responded (every command here answers at once).
CommandResult call(fw::Plugin& plugin, fw::AppHandle* app, const std::string& command, Json args) {
  fw::Invoke inv;
  inv.command = "plugin:" + plugin.name() + "|" + command;
  inv.args = std::move(args);
  inv.app = app;
  inv.window_label = "main";
  std::optional<CommandResult> out;
  // The responder stores into a local by reference, so it must not be kept and used after this
  // function has returned.
  const bool mine = plugin.handle(command, inv, [&](CommandResult r) { out = std::move(r); });
  EXPECT_TRUE(mine) << command;
  // A missing answer is recorded as a failure and replaced by an error, so the test can go on
  // without reading an empty optional.
  if (!out) {
    ADD_FAILURE() << command << " did not answer";
    return CommandResult::error("no answer");
  }
  return std::move(*out);
}

// Errors carry a prefix, so a comparison with a dump such as "null" or "true" cannot pass by
// mistake. value() is asked for only once errors and bytes are ruled out.
std::string describe(const CommandResult& r) {
  if (r.is_error()) return "error: " + r.error_text();
  if (r.is_bytes()) return "bytes";
  return r.value().dump();
}

// Owns a fresh folder for the length of a test. It should have a single owner: a copy would delete
// the same folder when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/ostrel-plugins-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array, not
    // a string literal.
    path_ = mkdtemp(tmpl);
  }
  // remove_all deletes a symbolic link itself and not what it points to, so a link to another
  // folder does not empty that folder.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Reads in binary, so line endings arrive untouched. A file that does not exist also reads as "",
// so where that matters the tests ask fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held but makes no folders. The stream is a temporary and closes at the
// end of the statement, so the text can be read back straight away.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---------------------------------------------------------------------------------------------- fs

TEST(FsPlugin, EveryGrantedCommandMeetsTheEmptyScopeAndTouchesNoFile) {
  FakeApp app(ostrel::build_authority());
  // The scope must exist and be empty: the commands are granted, but no path is. A null here would
  // be a different situation, hence the ASSERT before it is used.
  const fw::GlobalScope* scope = app.context().authority->global_scope("fs");
  ASSERT_NE(scope, nullptr);
  EXPECT_TRUE(scope->allowed.empty());
  EXPECT_TRUE(scope->denied.empty());

  TempDir tmp;
  spit(tmp.path() / "a.txt", "kept");
  const std::string data_dir = fw::store_data_folder(app.context().config.identifier);
  auto plugin = fw::fs_plugin();

  struct Case {
    std::string command;
    std::string path;
    Json extra;
  } cases[] = {
      {"exists", tmp / "a.txt", {}},
      {"exists", tmp / "missing", {}},
      {"stat", tmp / "a.txt", {}},
      {"read", tmp / "a.txt", {}},
      {"read_file", tmp / "a.txt", {}},
      {"read_text_file", tmp / "a.txt", {}},
      {"read_text_file_lines", tmp / "a.txt", {}},
      {"read_dir", tmp.path().string(), {}},
      {"read_dir", "/", {}},
      {"mkdir", tmp / "new", {{"options", {{"recursive", true}}}}},
      {"write", tmp / "a.txt", {{"data", Json::array({1, 2, 3})}}},
      {"write", tmp / "created.txt", {{"data", Json::array({1})}}},
      {"write", data_dir + "/x", {{"data", Json::array({1})}}},  // the application's own folder too
      {"read_file", tmp / "sub/../a.txt", {}},
      {"read_file", "a.txt", {}},  // relative
      {"read_file", "", {}},
  };
  for (const Case& c : cases) {
    // Rows without extras hold a null, which is replaced by an object so that the path can be
    // added.
    Json args = c.extra.is_object() ? c.extra : Json::object();
    args["path"] = c.path;
    CommandResult r = call(*plugin, &app, c.command, args);
    ASSERT_TRUE(r.is_error()) << c.command << " " << c.path << " -> " << describe(r);
    // The refusal quotes the path as the page sent it, with "sub/.." and relative forms intact. It
    // is the same for existing and missing files, so the page cannot find out which names exist.
    EXPECT_EQ(r.error_text(), c.path + " is outside the folders the page may reach") << c.command;
  }
  // An error answer alone would not show that nothing happened first, so the disk is checked for
  // changed content and for new entries.
  EXPECT_EQ(slurp(tmp.path() / "a.txt"), "kept");
  EXPECT_FALSE(fs::exists(tmp.path() / "new"));
  EXPECT_FALSE(fs::exists(tmp.path() / "created.txt"));
  EXPECT_FALSE(fs::exists(data_dir + "/x"));

  // No reader was ever opened, so there is no line to give; a name outside the plugin is not its own.
  CommandResult next = call(*plugin, &app, "read_text_file_lines_next", {{"rid", 1}});
  ASSERT_TRUE(next.is_error());
  EXPECT_EQ(next.error_text(), "unknown resource id 1");
  // handle is called directly here because the helper `call` treats a command that is not the
  // plugin's as a failure, and false is the expected result.
  fw::Invoke inv;
  inv.app = &app;
  EXPECT_FALSE(plugin->handle("scope-app-index", inv, [](CommandResult) {}));
  EXPECT_FALSE(plugin->handle("remove", inv, [](CommandResult) {}));
}

// Bad arguments are thrown, not answered, so these calls go straight to handle.
TEST(FsPlugin, MalformedArgumentsAreRefusedBeforeTheScope) {
  FakeApp app(ostrel::build_authority());
  auto plugin = fw::fs_plugin();
  fw::Invoke inv;
  inv.command = "plugin:fs|write";
  inv.app = &app;
  // The path lies outside the empty scope as well, so getting InvalidArgs and not the scope's
  // refusal proves which check comes first.
  inv.args = {{"path", "/tmp/x"}, {"data", Json::array({1, 256})}};
  EXPECT_THROW(plugin->handle("write", inv, [](CommandResult) {}), fw::InvalidArgs);
  inv.args = {{"path", 3}};
  EXPECT_THROW(plugin->handle("exists", inv, [](CommandResult) {}), fw::InvalidArgs);
}

TEST(PathScope, FollowsTheScopeDataDeniedWinning) {
  const fw::ScopeVariables vars = {{"HOME", "/home/u"}, {"APPDATA", "/home/u/.local/share/app"}};
  fw::GlobalScope data;
  // An entry may be a plain pattern or an object with a path. The last two cannot be used, one for
  // its unknown variable and the other for being a number; they grant nothing and leave the good
  // entries working.
  data.allowed = {Json("$APPDATA/**"), Json{{"path", "$HOME/Documents/*.pdf"}}, Json("$UNKNOWN/**"), Json(7)};
  data.denied = {Json{{"path", "$APPDATA/secret/**"}}};
  const fw::PathScope scope(data, vars);

  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {"/home/u/.local/share/app/s.json", true},
      {"/home/u/.local/share/app/a/b/c.json", true},        // ** crosses folders
      {"/home/u/.local/share/app", false},                  // the folder itself is not beneath it
      {"/home/u/.local/share/app/secret/k", false},         // denied wins
      {"/home/u/Documents/report.pdf", true},
      {"/home/u/Documents/sub/report.pdf", false},          // * stays within one component
      {"/home/u/Documents/report.txt", false},
      {"/home/u/.local/share/other/x", false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;

  // A denied entry that cannot be read refuses everything rather than nothing.
  fw::GlobalScope unreadable = data;
  // The opposite of the allowed list: skipping an unreadable denial would open what it was meant
  // to close. Even s.json, allowed a moment ago, is therefore refused.
  unreadable.denied.push_back(Json("$NOWHERE/**"));
  EXPECT_FALSE(fw::PathScope(unreadable, vars).allows("/home/u/.local/share/app/s.json"));
  // A scope built from nothing allows nothing, not even the root.
  EXPECT_FALSE(fw::PathScope().allows("/"));
}

// Works on the text alone: ".." removes the name before it and stops at the root, so "/../../etc"
// becomes "/etc". A relative path, an empty one or one with a NUL inside has no result. The NUL
// row gives its length of 4, because the string would otherwise end at "/a". Links are not
// followed here, so the commands have to deal with them separately.
TEST(PathScope, NormalisesLexically) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c"}, {"/../../etc", "/etc"}, {"/", "/"},
      {"/a/..", "/"},        {"a/b", std::nullopt},    {"", std::nullopt},      {std::string("/a\0b", 4), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fw::normalize_absolute_path(c.in), c.out) << c.in;
}

// With a scope that allows a folder, the commands act inside it, and neither ".." nor a link leads out.
TEST(FsPlugin, ActsOnlyInsideAnAllowedFolder) {
  TempDir tmp, outside;
  fs::create_directories(tmp.path() / "secret");
  spit(outside.path() / "x.txt", "outside");
  // By its text, a path through this link lies inside the allowed folder; only resolving it shows
  // that it leads out.
  fs::create_symlink(outside.path(), tmp.path() / "link");
  fw::ResolvedTable table;
  table.global_scopes["fs"].allowed = {Json{{"path", tmp.path().string() + "/**"}}};
  table.global_scopes["fs"].denied = {Json{{"path", tmp.path().string() + "/secret/**"}}};
  FakeApp app(std::make_shared<fw::Authority>(table));
  auto plugin = fw::fs_plugin();

  const std::string file = tmp / "d/e/notes.txt";
  EXPECT_EQ(describe(call(*plugin, &app, "mkdir", {{"path", tmp / "d/e"}, {"options", {{"recursive", true}}}})), "null");
  std::string text = "one\r\ntwo\n";
  Json bytes = Json::array();
  // The cast keeps a character above 127 from turning into a negative number, which the byte
  // reader would refuse.
  for (char c : text) bytes.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(describe(call(*plugin, &app, "write", {{"path", file}, {"data", bytes}})), "null");
  EXPECT_EQ(describe(call(*plugin, &app, "read_text_file", {{"path", file}})), Json(text).dump());
  EXPECT_EQ(describe(call(*plugin, &app, "exists", {{"path", file}})), "true");
  // "one\r\n" takes up 5 bytes, so offset 5 with length 3 lands exactly on "two".
  CommandResult part = call(*plugin, &app, "read", {{"path", file}, {"options", {{"offset", 5}, {"length", 3}}}});
  ASSERT_TRUE(part.is_bytes());
  EXPECT_EQ(std::string(part.byte_value().begin(), part.byte_value().end()), "two");
  CommandResult st = call(*plugin, &app, "stat", {{"path", file}});
  ASSERT_FALSE(st.is_error()) << describe(st);
  EXPECT_EQ(st.value()["size"], text.size());
  EXPECT_EQ(st.value()["isFile"], true);

  CommandResult rid = call(*plugin, &app, "read_text_file_lines", {{"path", file}});
  ASSERT_FALSE(rid.is_error()) << describe(rid);
  std::vector<std::string> lines;
  // Each call gives the next line and null marks the end. An empty line would come as "" and not
  // as null, so it does not stop the loop.
  for (;;) {
    CommandResult line = call(*plugin, &app, "read_text_file_lines_next", {{"rid", rid.value()}});
    ASSERT_FALSE(line.is_error()) << describe(line);
    if (line.value().is_null()) break;
    lines.push_back(line.value().get<std::string>());
  }
  // Both endings, "\r\n" and "\n", are removed, and the final newline does not produce an extra
  // empty line.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(call(*plugin, &app, "read_text_file_lines_next", {{"rid", rid.value()}}).is_error());  // released

  for (const std::string& refused : {tmp / "secret/k", tmp / "link/x.txt", tmp / "d/../../x", tmp.path().string()}) {
    CommandResult r = call(*plugin, &app, "read_file", {{"path", refused}});
    ASSERT_TRUE(r.is_error()) << refused;
    EXPECT_EQ(r.error_text(), refused + " is outside the folders the page may reach");
  }
  // Inside the scope the system's own error comes through, so a missing file can be told from a
  // forbidden one.
  CommandResult missing = call(*plugin, &app, "read_file", {{"path", tmp / "none"}});
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error_text(), "No such file or directory (os error 2): " + (tmp / "none"));
}

// ------------------------------------------------------------------------------------------- store

class StorePlugin : public ::testing::Test {
 protected:
  // Sends the store's data folder into the temporary one, so the user's own settings are not
  // touched. The plugin already exists at this point, so this works only because the variable is
  // read when a command runs. The folder is named but not created: one test checks that refused
  // paths leave it absent.
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) old_ = old;
    setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    folder_ = tmp_.path() / "data" / app_.context().config.identifier;
  }
  // The variable belongs to the whole process, so the old value is put back, or removed if there
  // was none, before other tests run.
  void TearDown() override {
    if (old_) setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  CommandResult run(const std::string& command, Json args) { return call(*plugin_, &app_, command, std::move(args)); }
  // For commands that should succeed. It returns a value, so it cannot use ASSERT; on an error it
  // records the failure and gives back null.
  Json ok(const std::string& command, Json args) {
    CommandResult r = run(command, std::move(args));
    EXPECT_FALSE(r.is_error()) << command << ": " << describe(r);
    return r.is_error() ? Json() : r.value();
  }

  // Declared first and so destroyed last: the plugin with its open stores is gone before the
  // folder is deleted.
  TempDir tmp_;
  std::optional<std::string> old_;
  FakeApp app_{ostrel::build_authority()};
  std::unique_ptr<fw::Plugin> plugin_ = fw::store_plugin();
  fs::path folder_;
};

TEST_F(StorePlugin, RoundTripsThroughATwoSpaceJsonFile) {
  EXPECT_EQ(folder_.filename(), "com.ostrel.app");
  // Loading a file that does not exist is no error; it opens an empty store.
  const Json rid = ok("load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid.is_number_integer());
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), rid);
  EXPECT_EQ(ok("load", {{"path", "settings.json"}}), rid);  // one open store per file
  EXPECT_EQ(ok("load", {{"path", ".//settings.json"}}), rid);
  // get_store only looks among the open stores. It answers null for this name and opens nothing.
  EXPECT_EQ(ok("get_store", {{"path", "other.json"}}), Json());

  // No save is called: by default a change is written to disk by itself, as the file's content
  // below shows.
  ok("set", {{"rid", rid}, {"key", "zoom"}, {"value", 1.5}});
  ok("set", {{"rid", rid}, {"key", "recent"}, {"value", {{"files", {"a.pdf"}}, {"open", true}}}});
  EXPECT_EQ(slurp(folder_ / "settings.json"),
            "{\n  \"zoom\": 1.5,\n  \"recent\": {\n    \"files\": [\n      \"a.pdf\"\n    ],\n    \"open\": true\n  }\n}");
  EXPECT_EQ(ok("keys", {{"rid", rid}}), Json::parse(R"(["zoom","recent"])"));  // insertion order
  EXPECT_EQ(ok("values", {{"rid", rid}}), Json::parse(R"([1.5,{"files":["a.pdf"],"open":true}])"));
  EXPECT_EQ(ok("entries", {{"rid", rid}}), Json::parse(R"([["zoom",1.5],["recent",{"files":["a.pdf"],"open":true}]])"));
  EXPECT_EQ(ok("length", {{"rid", rid}}), 2);

  // Changed on disk by someone else: reload sees it.
  spit(folder_ / "settings.json", R"({"theme": "light", "zoom": null})");
  // The store still answers from memory, so the edit on disk does not show until reload is called.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "zoom"}}), 1.5);
  ok("reload", {{"rid", rid}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), "light");
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "zoom"}}), true);  // present with a null value
  // Reload replaces the contents instead of merging them, so "recent" is gone. get gives null for
  // a missing key and for a stored null alike; has is what tells them apart.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "recent"}}), Json());
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "recent"}}), false);

  // The answer says whether there was anything to delete, so the second attempt gives false
  // without being an error.
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "theme"}}), true);
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "theme"}}), false);
  EXPECT_EQ(Json::parse(slurp(folder_ / "settings.json")), Json::parse(R"({"zoom": null})"));
  ok("clear", {{"rid", rid}});
  EXPECT_EQ(slurp(folder_ / "settings.json"), "{}");
}

TEST_F(StorePlugin, DefaultsAndSavingByHand) {
  // Defaults fill the store while there is no file yet, and autoSave off leaves writing to an
  // explicit save.
  const Json rid = ok("load", {{"path", "sub/dir/s.json"}, {"options", {{"defaults", {{"lang", "es"}}}, {"autoSave", false}}}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "lang"}}), "es");
  ok("set", {{"rid", rid}, {"key", "lang"}, {"value", "en"}});
  EXPECT_FALSE(fs::exists(folder_ / "sub/dir/s.json"));  // nothing written until saved
  // Saving also makes the missing folders sub/dir.
  ok("save", {{"rid", rid}});
  EXPECT_EQ(slurp(folder_ / "sub/dir/s.json"), "{\n  \"lang\": \"en\"\n}");
  // Reset returns to the defaults given at load, "es", not to the "en" just saved in the file.
  ok("reset", {{"rid", rid}});
  EXPECT_EQ(ok("entries", {{"rid", rid}}), Json::parse(R"([["lang","es"]])"));

  spit(folder_ / "broken.json", "{ not json");
  EXPECT_TRUE(run("load", {{"path", "broken.json"}}).is_error());
  // Valid JSON, but a store needs an object at the top, so a list is refused as well.
  spit(folder_ / "list.json", "[1, 2]");
  EXPECT_TRUE(run("load", {{"path", "list.json"}}).is_error());
  // Nesting that would overflow the stack once the value is copied or written out.
  spit(folder_ / "deep.json", "{\"k\":" + std::string(200000, '[') + std::string(200000, ']') + "}");
  CommandResult deep = run("load", {{"path", "deep.json"}});
  ASSERT_TRUE(deep.is_error());
  EXPECT_NE(deep.error_text().find("nested deeper than"), std::string::npos) << deep.error_text();
  CommandResult unknown = run("get", {{"rid", 999}, {"key", "k"}});
  ASSERT_TRUE(unknown.is_error());
  EXPECT_EQ(unknown.error_text(), "no store with resource id 999");
}

TEST_F(StorePlugin, RefusesPathsOutsideTheDataFolder) {
  const std::string outside = tmp_ / "escaped.json";
  // The first three lead outside, "a/../../escaped.json" by climbing one step more than it goes
  // down. The others stay inside but name a folder or nothing at all, so there would be no file to
  // write.
  for (const std::string& path : {outside, std::string("../escaped.json"), std::string("a/../../escaped.json"),
                                  std::string("a/.."), std::string(""), std::string("dir/"), std::string("."),
                                  std::string("a/.")}) {
    CommandResult r = run("load", {{"path", path}});
    EXPECT_TRUE(r.is_error()) << "'" << path << "' -> " << describe(r);
    EXPECT_TRUE(fw::store_path_refusal(path).has_value()) << path;
  }
  // Neither the target nor the data folder itself exists, so the refusal comes before anything is
  // created.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(tmp_.path() / "data"));
  // Dots are a problem only when ".." is a whole component; "..a" and "a..b.json" are ordinary
  // names.
  for (const char* path : {"s.json", "a/b.json", "./a.json", "a..b.json", "..a"}) {
    EXPECT_EQ(fw::store_path_refusal(path), std::nullopt) << path;
  }
}

// ------------------------------------------------------------------------------------------ dialog

TEST(DialogFilters, PatternPerExtensionInAnyLetterCase) {
  // Letters become a class of both cases, digits stay as they are and a leading dot is dropped, so
  // "7z" gives "*.7[zZ]". A "?" is escaped because it would otherwise match any character. "*"
  // stands for all files and is kept, and an empty extension gives no pattern.
  struct Case {
    std::string extension, pattern;
  } cases[] = {
      {"pdf", "*.[pP][dD][fF]"}, {".PDF", "*.[pP][dD][fF]"}, {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"7z", "*.7[zZ]"},         {"*", "*"},                 {"", ""},
      {"a?b", "*.[aA]\\?[bB]"},
  };
  for (const Case& c : cases) EXPECT_EQ(fw::extension_pattern(c.extension), c.pattern) << c.extension;

  GtkFileFilter* filter = fw::make_file_filter({"PDF", {fw::extension_pattern("pdf"), fw::extension_pattern("a?b")}});
  // A new GTK filter starts with a floating reference. Sinking it makes the test its owner, which
  // the unref at the end gives back.
  g_object_ref_sink(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "PDF");
  // Asks GTK itself whether a name passes. `contains` tells it which fields are filled in, so the
  // display name is enough.
  auto shows = [&](const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) == TRUE;
  };
  EXPECT_TRUE(shows("a.pdf"));
  EXPECT_TRUE(shows("B.PDF"));
  EXPECT_TRUE(shows("mixed.PdF"));
  EXPECT_TRUE(shows("x.a?b"));
  EXPECT_FALSE(shows("x.axb"));  // "?" taken literally
  EXPECT_FALSE(shows("a.pdf.txt"));
  EXPECT_FALSE(shows("pdf"));
  g_object_unref(filter);
}

TEST(DialogFilters, ReadsTheOptionsOfOpenAndSave) {
  fw::Invoke inv;
  inv.command = "plugin:dialog|save";
  inv.args = Json::parse(R"({"options":{"defaultPath":"merged.pdf","filters":[{"name":"PDF","extensions":["pdf"]},{"name":"","extensions":["png","jpg"]},{"name":"none","extensions":[]}]}})");
  // The second argument tells save from open; here it picks the default title.
  fw::FileDialogOptions save = fw::read_file_dialog_options(inv, true);
  EXPECT_EQ(save.title, "Save File");
  EXPECT_EQ(save.default_path, "merged.pdf");
  ASSERT_EQ(save.filters.size(), 2u);  // a filter with no extension would hide every file
  EXPECT_EQ(save.filters[0].name, "PDF");
  // An empty name is replaced by one made from the extensions as written, not from the bracketed
  // patterns, which would be hard to read in the dialog.
  EXPECT_EQ(save.filters[1].name, "*.png, *.jpg");
  EXPECT_EQ(save.filters[1].patterns, (std::vector<std::string>{"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}));

  inv.command = "plugin:dialog|open";
  inv.args = Json::parse(R"({"options":{"multiple":true,"title":"Merge"}})");
  fw::FileDialogOptions open = fw::read_file_dialog_options(inv, false);
  EXPECT_TRUE(open.multiple);
  EXPECT_EQ(open.title, "Merge");
  inv.args = Json::object();
  EXPECT_EQ(fw::read_file_dialog_options(inv, false).title, "Open File");

  // Each row is wrong at a different level: the options, the filter list, a filter without
  // extensions, an extension that is no text, and a flag given as text. All must throw instead of
  // falling back to a default.
  for (const char* bad : {R"({"options":[]})", R"({"options":{"filters":{}}})", R"({"options":{"filters":[{"name":"x"}]}})",
                          R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})", R"({"options":{"multiple":"yes"}})"}) {
    inv.args = Json::parse(bad);
    EXPECT_THROW(fw::read_file_dialog_options(inv, false), fw::InvalidArgs) << bad;
  }
}

}  // namespace
