#pragma once
// One JSON type for the whole host: ordered, so records keep their declaration order on the wire.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace ostrel::fw {
using Json = nlohmann::ordered_json;

// Copying, comparing and writing out a value recurse once per level, so text from the page or from disk
// is refused beyond this depth while it is parsed, before any deep value exists.
inline constexpr std::size_t kMaxJsonDepth = 128;

class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep();
};

// Parses `text` as one JSON value. Throws Json::exception for text that is no JSON and JsonTooDeep for
// nesting beyond kMaxJsonDepth.
Json parse_json(std::string_view text);
}  // namespace ostrel::fw
