#pragma once
// The host's own commands, which the page calls by name, and the dispatcher that serves them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/invoke.hpp"
#include "src/lib/file_entry.hpp"

namespace ostrel {

class PendingFiles;

// The whole file; fails with "Failed to read file: " and the system error text.
fw::CommandResult read_pdf_bytes(const std::string& path);

// The last component of `path`, or "Unknown" when it has none that is a name.
std::string get_file_name(const std::string& path);

// Creates or replaces the file with `data`; null, or "Failed to write file: " and the system error text.
fw::CommandResult save_file(const std::string& path, std::span<const std::uint8_t> data, int source = -1);

// The file-system root and the mounted volumes.
std::vector<FileEntry> get_drives();

// The folder's sub-folders and PDF files, folders first, then by lower-cased name; a failure answers
// the system error text alone.
fw::CommandResult list_directory(const std::string& path);

// The parent path, or `path` itself when it has none (a root, a bare name, the empty text).
std::string get_parent_dir(const std::string& path);

// The queued start-up paths; the queue is empty afterwards.
std::vector<std::string> get_pending_files(PendingFiles& pending);

// list_system_certificates lives in certificates.hpp.

// Serves the eight commands above by their exact names; nullopt for any other name. A missing or
// mistyped argument throws fw::InvalidArgs before the body runs.
std::optional<fw::CommandResult> invoke_handler(const fw::Invoke& invoke);

}  // namespace ostrel
