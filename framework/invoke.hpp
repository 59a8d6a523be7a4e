#pragma once
// The command contract between the IPC bridge and whoever serves a command (host dispatcher, plugins).
// A command runs on the main thread; only Invoke::answer_later may be called from another.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/json.hpp"
#include "framework/os/memfd.hpp"
#include "framework/state.hpp"

namespace ostrel::fw {

using Bytes = std::vector<std::uint8_t>;

// What a command answers. Bytes travel raw and reach the page as a Uint8Array.
class CommandResult {
 public:
  static CommandResult json(Json v) { return CommandResult(Ok{std::move(v)}); }
  static CommandResult bytes(Bytes b) { return CommandResult(std::move(b)); }
  // Bytes already in a sealed memory file: the bridge hands the file itself to the web process, and
  // reads it into memory only for the ways that need the bytes there.
  static CommandResult bytes(os::SealedFile f) { return CommandResult(std::move(f)); }
  static CommandResult error(std::string text) { return CommandResult(Err{std::move(text)}); }
  static CommandResult null() { return json(Json(nullptr)); }
  // The command answers later through Invoke::answer_later.
  static CommandResult deferred() { return CommandResult(Deferred{}); }

  bool is_error() const { return std::holds_alternative<Err>(v_); }
  bool is_bytes() const { return std::holds_alternative<Bytes>(v_) || std::holds_alternative<os::SealedFile>(v_); }
  // The sealed memory file of bytes(os::SealedFile), while byte_value() has not read it.
  os::SealedFile* sealed_file() { return std::get_if<os::SealedFile>(&v_); }
  bool is_deferred() const { return std::holds_alternative<Deferred>(v_); }
  const Json& value() const { return std::get<Ok>(v_).value; }
  // Reads a sealed memory file's bytes into memory first (throws os::SystemError when they do not fit).
  const Bytes& byte_value() const;
  Bytes& byte_value() { return const_cast<Bytes&>(std::as_const(*this).byte_value()); }
  const std::string& error_text() const { return std::get<Err>(v_).text; }

 private:
  struct Ok { Json value; };
  struct Err { std::string text; };
  struct Deferred {};
  using V = std::variant<Ok, Bytes, Err, Deferred, os::SealedFile>;
  explicit CommandResult(V v) : v_(std::move(v)) {}
  mutable V v_;
};

// Thrown by the argument readers; the bridge answers its text and the command body does not run.
class InvalidArgs : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppHandle;

// One request as a command sees it.
struct Invoke {
  std::string command;          // the name as sent
  Json args = Json::object();   // the JSON part of the arguments
  // A byte-array argument sent as the raw request body, and the key it stands for.
  std::optional<std::string> binary_key;
  std::span<const std::uint8_t> binary;
  // The sealed memory file `binary` is mapped from, when the page handed the bytes over whole through
  // the web process module; -1 otherwise. Lets a command have the kernel copy them.
  int binary_file = -1;
  StateRegistry* state = nullptr;
  AppHandle* app = nullptr;     // null in unit tests of pure commands
  std::string window_label;     // calling window ("main")
  // Set by the bridge: answers this request later, from any thread, once. A host command that takes it
  // answers CommandResult::deferred() at once; without it (unit tests) a command answers directly.
  std::function<void(CommandResult)> answer_later;

  // Argument readers: the first missing or mistyped argument throws InvalidArgs naming key and command.
  std::string arg_string(std::string_view key) const;
  std::optional<std::string> arg_optional_string(std::string_view key) const;
  bool arg_bool(std::string_view key, bool fallback) const;
  const Json& arg_json(std::string_view key) const;  // present, any type
  // A byte array: the raw body when it carries this key, else a JSON array checked element by element.
  Bytes arg_bytes(std::string_view key) const;
  // The same bytes without a copy: the raw body itself, or the checked JSON array kept in `storage`.
  // The view lives as long as this request's body (the command's synchronous run) and `storage`.
  std::span<const std::uint8_t> arg_byte_view(std::string_view key, Bytes& storage) const;
  // The memory file holding the byte array `key`, -1 when it has none (see `binary_file`).
  int arg_byte_file(std::string_view key) const { return binary_key && *binary_key == key ? binary_file : -1; }
};

// The bridge's invalid-arguments text: "Cannot run `<command>`: argument `<key>` <reason>", the reason
// saying what was wrong ("is missing", "must be text, not the number 5").
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Answer of the host's command dispatcher: nullopt means "not one of mine" ("Command {} not found").
using InvokeHandler = std::function<std::optional<CommandResult>(const Invoke&)>;

}  // namespace ostrel::fw
