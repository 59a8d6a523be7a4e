/*
 * Gives commands typed access to the arguments the page sent, and turns a missing or wrong one
 * into an `InvalidArgs` whose text names the command, the argument and what came instead. The
 * typed readers build on `arg_json`, and none converts between types. Bytes may come as a JSON
 * list or, under `binary_key`, as a separate binary block.
 */
#include "framework/invoke.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ostrel::fw {

const Bytes& CommandResult::byte_value() const {
  // The file is replaced by its bytes on first use, so later calls return the same bytes without
  // reading again.
  if (auto* file = std::get_if<os::SealedFile>(&v_)) v_ = os::bytes_of(*file);
  return std::get<Bytes>(v_);
}

std::string demangle(const char* mangled) {
  int status = 0;
  // The library allocates the name with malloc, so it has to go back through free.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

// Gives, for example: Cannot run `save`: argument `path` is missing. An empty key leaves the
// argument part out.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "Cannot run `" + std::string(command) + "`: ";
  if (!key.empty()) text += "argument `" + std::string(key) + "` ";
  return text + std::string(reason);
}

namespace {

// What the page sent, in a few words.
std::string described(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "the number " + v.dump();
    case Json::value_t::string: return "the text " + v.dump();
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "something else";
  }
}

}  // namespace

// A null counts as present here. The reference points into `args` and is valid only as long as
// that is.
const Json& Invoke::arg_json(std::string_view key) const {
  if (!args.is_object() || !args.contains(key)) {
    throw InvalidArgs(invalid_args_text(key, command, "is missing"));
  }
  return args.at(std::string(key));
}

std::string Invoke::arg_string(std::string_view key) const {
  const Json& v = arg_json(key);
  if (!v.is_string()) {
    throw InvalidArgs(invalid_args_text(key, command, "must be text, not " + described(v)));
  }
  return v.get<std::string>();
}

// Missing and null both mean not given, but a value of another type still throws.
std::optional<std::string> Invoke::arg_optional_string(std::string_view key) const {
  if (!args.is_object() || !args.contains(key) || args.at(std::string(key)).is_null()) return std::nullopt;
  return arg_string(key);
}

// Only a missing or null value yields `fallback`; a 0 or the text "true" throws.
bool Invoke::arg_bool(std::string_view key, bool fallback) const {
  if (!args.is_object() || !args.contains(key) || args.at(std::string(key)).is_null()) return fallback;
  const Json& v = args.at(std::string(key));
  if (!v.is_boolean()) {
    throw InvalidArgs(invalid_args_text(key, command, "must be true or false, not " + described(v)));
  }
  return v.get<bool>();
}

Bytes Invoke::arg_bytes(std::string_view key) const {
  if (binary_key && *binary_key == key) return Bytes(binary.begin(), binary.end());
  const Json& v = arg_json(key);
  if (!v.is_array()) {
    throw InvalidArgs(invalid_args_text(key, command, "must be a list of bytes, not " + described(v)));
  }
  Bytes out;
  out.reserve(v.size());
  for (const Json& e : v) {
    // An unsigned number too large for int64 turns negative in the conversion and so fails the
    // lower bound. Fractional types are refused even for 1.0.
    bool ok = (e.is_number_unsigned() || e.is_number_integer()) && e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255;
    if (!ok) {
      // The count of bytes accepted so far is the zero-based position of the bad one: [1, 2, 300]
      // reports position 2.
      std::string why = "must hold whole numbers from 0 to 255, not " + described(e) + " at position " +
                        std::to_string(out.size());
      throw InvalidArgs(invalid_args_text(key, command, why));
    }
    out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
  }
  return out;
}

// Avoids a copy when the bytes came as the binary block, leaving `storage` untouched. Otherwise
// the view points into `storage`, which the caller must keep alive and unchanged while using it.
std::span<const std::uint8_t> Invoke::arg_byte_view(std::string_view key, Bytes& storage) const {
  if (binary_key && *binary_key == key) return binary;
  storage = arg_bytes(key);
  return storage;
}

}  // namespace ostrel::fw
