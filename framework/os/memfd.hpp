#pragma once
// Sealed memory files: how byte arrays cross to and from the web process without a socket in between.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/os/unique_fd.hpp"

namespace ostrel::fw::os {

// A sealed memory file and the number of bytes it holds.
struct SealedFile {
  UniqueFd fd;
  std::size_t size = 0;
};

// A memory file holding `bytes`, sealed against writing, shrinking and growing, so that whoever it is
// handed to reads exactly these bytes. Throws SystemError.
UniqueFd sealed_memfd(std::span<const std::uint8_t> bytes);

// The size of a memory file handed over by another process, when it is sealed so that it can neither
// shrink nor change any more; an error text otherwise.
std::optional<std::string> check_sealed_memfd(int fd, std::size_t& size);

// Seals `fd` as sealed_memfd does. Throws SystemError.
void seal_memfd(int fd);

// The bytes of a memory file, read into memory. Throws SystemError (ENOMEM when they do not fit).
std::vector<std::uint8_t> bytes_of(const SealedFile& file);

// Fills `into` from offset 0 of `fd`; false when the file holds fewer bytes.
bool read_exactly(int fd, std::span<std::uint8_t> into);

}  // namespace ostrel::fw::os
