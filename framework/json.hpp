#pragma once
// One JSON type for the whole host: ordered, so records keep their declaration order on the wire.
#include <nlohmann/json.hpp>

namespace ostrel::fw {
using Json = nlohmann::ordered_json;
}
