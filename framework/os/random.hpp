#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::fw::os {
// Bytes from the system random source; throws std::system_error when it cannot be read.
std::vector<std::uint8_t> random_bytes(std::size_t n);
// n random bytes as 2n lower-case hex digits: keys and single-use tokens.
std::string random_hex(std::size_t n);
}
