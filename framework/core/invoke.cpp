#include "framework/invoke.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ostrel::fw {

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

namespace {

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

const Json& Invoke::arg_json(std::string_view key) const {
  if (!args.is_object() || !args.contains(key)) {
    throw InvalidArgs(invalid_args_text(key, command, "command " + command + " missing required key " + std::string(key)));
  }
  return args.at(std::string(key));
}

std::string Invoke::arg_string(std::string_view key) const {
  const Json& v = arg_json(key);
  if (!v.is_string()) {
    throw InvalidArgs(invalid_args_text(key, command, "invalid type: " + type_name(v) + ", expected a string"));
  }
  return v.get<std::string>();
}

std::optional<std::string> Invoke::arg_optional_string(std::string_view key) const {
  if (!args.is_object() || !args.contains(key) || args.at(std::string(key)).is_null()) return std::nullopt;
  return arg_string(key);
}

bool Invoke::arg_bool(std::string_view key, bool fallback) const {
  if (!args.is_object() || !args.contains(key) || args.at(std::string(key)).is_null()) return fallback;
  const Json& v = args.at(std::string(key));
  if (!v.is_boolean()) {
    throw InvalidArgs(invalid_args_text(key, command, "invalid type: " + type_name(v) + ", expected a boolean"));
  }
  return v.get<bool>();
}

Bytes Invoke::arg_bytes(std::string_view key) const {
  if (binary_key && *binary_key == key) return Bytes(binary.begin(), binary.end());
  const Json& v = arg_json(key);
  if (!v.is_array()) {
    throw InvalidArgs(invalid_args_text(key, command, "invalid type: " + type_name(v) + ", expected a sequence"));
  }
  Bytes out;
  out.reserve(v.size());
  for (const Json& e : v) {
    bool ok = (e.is_number_unsigned() || e.is_number_integer()) && e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255;
    if (!ok) {
      std::string why = e.is_number_integer() || e.is_number_unsigned()
                            ? "invalid value: integer `" + e.dump() + "`, expected u8"
                            : "invalid type: " + type_name(e) + ", expected u8";
      throw InvalidArgs(invalid_args_text(key, command, why));
    }
    out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
  }
  return out;
}

}  // namespace ostrel::fw
