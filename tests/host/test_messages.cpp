// The framework's own refusals as the page receives them, word for word: the argument readers, the
// missing state, the plugins' argument and scope errors. The texts the application's description fixes
// ("Failed to read file: ", "Command … not found", …) are checked with their commands elsewhere.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "framework/plugins.hpp"
#include "framework/state.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/pending_files.hpp"

namespace fw = ostrel::fw;
using fw::Json;

namespace {

// The text a call is refused with: the argument readers' exception or the command's error answer.
std::string refusal(const std::function<std::optional<fw::CommandResult>()>& call) {
  // Brings the ways a call can end down to one string, so the table can compare plain text. The
  // results that are no refusal are put in parentheses; they match no expected message, and a call
  // that wrongly succeeds then shows up as "(accepted)" in the failure.
  try {
    std::optional<fw::CommandResult> r = call();
    if (!r) return "(not handled)";
    return r->is_error() ? r->error_text() : "(accepted)";
  } catch (const fw::InvalidArgs& e) {
    // Argument readers throw instead of answering, so their text is picked up here.
    return e.what();
  } catch (const std::logic_error& e) {
    // Asking for state that was not registered also ends in an exception, not in an error answer.
    // Exceptions of other kinds are let through and fail the test.
    return e.what();
  }
}

// Sends a command through the application's own dispatcher. The Invoke is given no app, hence no
// managed state, which is what the row about the pending queue relies on.
std::optional<fw::CommandResult> host(const std::string& command, Json args) {
  fw::Invoke inv;
  inv.command = command;
  inv.args = std::move(args);
  return ostrel::invoke_handler(inv);
}

// The plugin is handed the bare command, while inv.command carries the full form such as
// `plugin:dialog|open`, because that is the name the argument messages quote.
std::optional<fw::CommandResult> plugin(fw::Plugin& p, const std::string& command, Json args) {
  fw::Invoke inv;
  inv.command = "plugin:" + p.name() + "|" + command;
  inv.args = std::move(args);
  std::optional<fw::CommandResult> out;
  // The responder writes into a local by reference, so the answer has to come before handle
  // returns; a later one would write to a variable that is gone. A command that is not the
  // plugin's and one that gives no answer both come back empty, which refusal turns into "(not
  // handled)".
  if (!p.handle(command, inv, [&](fw::CommandResult r) { out = std::move(r); })) return std::nullopt;
  return out;
}

// The rows capture the plugins by reference, so these owners must stay alive until the loop at the
// end has run them. Neither helper sets an app, so the fs and opener rows show what is refused
// when no capability is there to widen the scope.
TEST(FrameworkMessages, SayWhatWasWrongInOurOwnWords) {
  auto dialog = fw::dialog_plugin();
  auto store = fw::store_plugin();
  auto fs = fw::fs_plugin();
  auto opener = fw::opener_plugin();
  // Each call is stored as a function and runs only in the loop, inside refusal, where its
  // exception can be caught. Run while the table is being built, it would end the test at the
  // first row.
  struct Case {
    const char* what;
    std::function<std::optional<fw::CommandResult>()> call;
    std::string text;
  } cases[] = {
      {"a missing argument", [] { return host("read_pdf_bytes", Json::object()); },
       "Cannot run `read_pdf_bytes`: argument `path` is missing"},
      {"an argument of the wrong kind", [] { return host("get_file_name", {{"path", 5}}); },
       "Cannot run `get_file_name`: argument `path` must be text, not the number 5"},
      {"bytes that are no list", [] { return host("save_file", {{"path", "/tmp/x.pdf"}, {"data", "abc"}}); },
       "Cannot run `save_file`: argument `data` must be a list of bytes, not the text \"abc\""},
      {"a byte out of range", [] { return host("save_file", {{"path", "/tmp/x.pdf"}, {"data", {1, 2, 300}}}); },
       "Cannot run `save_file`: argument `data` must hold whole numbers from 0 to 255, not the number 300 at position 2"},
      {"a byte that is no number", [] { return host("save_file", {{"path", "/tmp/x.pdf"}, {"data", {nullptr}}}); },
       "Cannot run `save_file`: argument `data` must hold whole numbers from 0 to 255, not null at position 0"},
      {"the queue without its state", [] { return host("get_pending_files", Json::object()); },
       "get_pending_files needs the managed PendingFiles, and none is registered"},
      {"state asked for but never registered",
       [] {
         // The registry is new and empty, so get throws and the return below is not reached; it is
         // there to give the lambda the result type the table needs.
         fw::StateRegistry registry;
         registry.get<ostrel::PendingFiles>();
         return std::optional<fw::CommandResult>();
       },
       "no ostrel::PendingFiles is managed: register one with Builder::manage first"},
      {"dialog options of the wrong kind", [&] { return plugin(*dialog, "open", {{"options", 3}}); },
       "Cannot run `plugin:dialog|open`: argument `options` must be an object"},
      {"a dialog filter without its extensions",
       [&] { return plugin(*dialog, "save", {{"options", {{"filters", Json::array({{{"name", "PDF"}}})}}}}); },
       "Cannot run `plugin:dialog|save`: argument `options` needs each filter's `extensions` to be a list"},
      {"a dialog title that is no text", [&] { return plugin(*dialog, "open", {{"options", {{"title", 1}}}}); },
       "Cannot run `plugin:dialog|open`: argument `options` needs `title` to be text"},
      {"a message kind that does not exist",
       [&] { return plugin(*dialog, "message", {{"message", "m"}, {"kind", "loud"}}); },
       "Cannot run `plugin:dialog|message`: argument `kind` must be info, warning or error, not \"loud\""},
      {"a store id that is no number", [&] { return plugin(*store, "get", {{"rid", "one"}, {"key", "k"}}); },
       "Cannot run `plugin:store|get`: argument `rid` must be a whole number"},
      {"store options of the wrong kind",
       [&] { return plugin(*store, "load", {{"path", "s.json"}, {"options", {{"autoSave", "yes"}}}}); },
       "Cannot run `plugin:store|load`: argument `options` needs `autoSave` to be true or false"},
      {"a path outside the page's scope", [&] { return plugin(*fs, "exists", {{"path", "/etc/passwd"}}); },
       "/etc/passwd is outside the folders the page may reach"},
      {"an address outside the opener's scope", [&] { return plugin(*opener, "open_url", {{"url", "file:///etc"}}); },
       "Opening file:///etc is not allowed"},
  };
  // Texts are compared whole, so changing a message means changing its row. Positions in them
  // count from 0: in the list 1, 2, 300 the offending number stands at position 2.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.text) << c.what;
}

}  // namespace
