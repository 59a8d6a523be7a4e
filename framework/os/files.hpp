#pragma once
// Whole-file reads and writes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrel::fw::os {

// The file's whole content, at most as many bytes as its size says when it is opened. Anything that is
// not a regular file is refused without waiting on it (a folder with EISDIR, a pipe, device or socket with
// a description of its own). Throws SystemError (ENOMEM when it does not fit in memory).
std::vector<std::uint8_t> read_whole_file(const std::string& path);

// Creates or replaces the file at `path` with exactly `data`, so that a failure part-way leaves an
// existing file as it was: the bytes go to a temporary file in the same folder, are flushed to disk and
// the temporary file is renamed over the target. An existing target keeps its permission bits (and its
// owner where the system allows it); a new file gets 0666 less the umask. No folder is created.
// A link at `path` is followed, so the file it leads to is replaced and the link stays.
// Targets that a rename must not replace (devices, pipes, sockets) and existing files in a folder that
// refuses new entries are written in place instead. Throws SystemError.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace ostrel::fw::os
