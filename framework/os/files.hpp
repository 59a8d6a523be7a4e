#pragma once
// Whole-file reads and writes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/os/memfd.hpp"

namespace ostrel::fw::os {

// Writes every byte of `data` to `fd`, a file, pipe or socket (without SIGPIPE when the peer has gone);
// throws SystemError.
void write_all(int fd, std::span<const std::uint8_t> data);
// The same, where `source` (unless -1) is a file holding `data` from its start: the kernel then copies
// the bytes from there, without their passing through our memory; `data` serves where it cannot.
void write_all(int fd, std::span<const std::uint8_t> data, int source);

// The file's whole content, at most as many bytes as its size says when it is opened. Anything that is
// not a regular file is refused without waiting on it (a folder with EISDIR, a pipe, device or socket with
// a description of its own). Throws SystemError (ENOMEM when it does not fit in memory).
std::vector<std::uint8_t> read_whole_file(const std::string& path);
// The same bytes in a sealed memory file, copied there by the kernel: they never pass through our memory,
// and the memory file can go to the web process as it is.
SealedFile read_whole_file_sealed(const std::string& path);

// Creates or replaces the file at `path` with exactly `data`, so that a failure part-way leaves an
// existing file as it was: the bytes go to a temporary file in the same folder (private until it has
// the target's owner and mode), are flushed to disk and the temporary file is renamed over the target.
// A new file gets 0666 less the umask. No folder is created. A link at `path` is followed, so the file
// it leads to is replaced and the link stays; in a sticky folder that everyone may write, only the
// user's own links are followed (EACCES otherwise).
// What a rename would change is kept by writing in place instead: a file with several names, a file
// whose owner cannot be given back, devices and pipes, and existing files in a folder that refuses
// new entries. An existing file the user may not write is refused (EACCES), not replaced.
// `source` as for write_all. Throws SystemError.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> data, int source = -1);

}  // namespace ostrel::fw::os
