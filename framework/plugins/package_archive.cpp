/*
 * Walks a gzip-compressed tar once from front to back and copies the wanted files straight to
 * descriptors the caller supplies; nothing is created by path. Each entry's header passes the path
 * check first, and the cleaned path that comes back decides whether the entry is copied or
 * skipped. Output is written while the archive is still being read, so after an ArchiveError a
 * descriptor may already hold part or all of a file. What was written counts only once the whole
 * walk has returned normally.
 */
#include "framework/plugins/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <unistd.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"

namespace ostrel::fw::update {

namespace {

// Serves both as libarchive's read block and as the size of the copy buffer.
constexpr std::size_t kPiece = 256 * 1024;

// Lets unique_ptr free the reader on every way out, including the many throws.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string why(archive* a) {
  // libarchive may have no text for a failure, so both null and empty fall back to a fixed phrase.
  const char* text = archive_error_string(a);
  return text && *text ? text : "unknown error";
}

// The path without "./" pieces and repeated slashes; nullopt when it is absolute or climbs out.
std::optional<std::string> contained_path(std::string_view path) {
  if (path.empty()) return std::string();
  if (path.front() == '/') return std::nullopt;
  std::string out;
  // "./a//b/" becomes "a/b". The last part has no slash behind it, so `slash` is set to the path's
  // end and `start` then passes the size, which ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    // Any ".." is refused, even one that would stay inside, such as "a/../b"; no depth has to be
    // tracked.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = slash + 1;
  }
  return out;
}

// Refuses an entry that would reach outside the folder it is unpacked in, itself or through a link.
std::string checked_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw) throw ArchiveError("the package holds an entry whose name cannot be read");
  const std::string name = raw;
  const std::optional<std::string> inside = contained_path(name);
  if (!inside) throw ArchiveError("the package holds \"" + name + "\", a path outside the install folder");
  // A hard link's target is a path from the archive's root, so it is checked as it stands, without
  // the entry's folder.
  if (const char* hard = archive_entry_hardlink(entry); hard && !contained_path(hard)) {
    throw ArchiveError("the package holds a link \"" + name + "\" to \"" + hard + "\", outside the install folder");
  }
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    // A symbolic link is read from its own folder: what it names must stay inside from there.
    const char* target = archive_entry_symlink(entry);
    const std::string link = target ? target : "";
    // For "bin/tool" the base is "bin/", so a link to "x" is checked as "bin/x"; for a top-level
    // "tool" the base is empty.
    const std::size_t slash = inside->rfind('/');
    const std::string base = slash == std::string::npos ? std::string() : inside->substr(0, slash + 1);
    if (link.empty() || link.front() == '/' || !contained_path(base + link)) {
      throw ArchiveError("the package holds a link \"" + name + "\" to \"" + link + "\", outside the install folder");
    }
  }
  // The cleaned form is returned so that "./ostrel" compares equal to the member name "ostrel".
  return *inside;
}

void copy_member(archive* a, archive_entry* entry, PackageMember& member, std::vector<std::uint8_t>& piece) {
  // Hard links are tested separately because an entry can have the regular file type and still be
  // a link without data of its own.
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) {
    throw ArchiveError("the package's \"" + member.name + "\" is not a regular file");
  }
  if (member.found) throw ArchiveError("the package holds \"" + member.name + "\" more than once");
  // Set before the copy, so `found` alone does not mean the bytes arrived; `size` is filled in
  // only at the end.
  member.found = true;
  // The size is checked before anything is read or counted with it.
  if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0 ||
      static_cast<std::uint64_t>(archive_entry_size(entry)) > kMaxMemberSize) {
    throw ArchiveError("the package's \"" + member.name + "\" has an impossible size");
  }
  const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
  if (size == 0) throw ArchiveError("the package's \"" + member.name + "\" is empty");
  std::uint64_t written = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, piece.data(), piece.size());
    if (n < 0) throw ArchiveError("the package archive is damaged or cut short: " + why(a));
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    // Tested before the write, so no more than the declared size ever reaches the descriptor.
    if (written > size) throw ArchiveError("the package's \"" + member.name + "\" is longer than its header says");
    // Write failures are turned into ArchiveError, with the member's name added, so callers meet
    // one error type.
    try {
      os::write_all(member.out_fd, std::span(piece.data(), static_cast<std::size_t>(n)));
    } catch (const std::exception& e) {
      throw ArchiveError("the new \"" + member.name + "\" could not be written: " + e.what());
    }
  }
  if (written != size) throw ArchiveError("the package's \"" + member.name + "\" is cut short");
  member.size = size;
}

}  // namespace

void extract_members(int archive_fd, std::vector<PackageMember>& members) {
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) throw ArchiveError("the package could not be unpacked (libarchive)");
  // Only the one form a package has: tar (ustar, pax or GNU) inside gzip.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // libarchive reads from the descriptor's current offset, which earlier use may have moved.
  if (::lseek(archive_fd, 0, SEEK_SET) != 0) {
    throw ArchiveError("the downloaded package could not be read: " + os::system_error_text(errno));
  }
  if (archive_read_open_fd(a.get(), archive_fd, kPiece) != ARCHIVE_OK) {
    throw ArchiveError("the package is not a gzip-compressed tar archive: " + why(a.get()));
  }
  std::vector<std::uint8_t> piece(kPiece);
  bool first = true;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still delivers a usable header, so only worse results end the walk.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      // Before the first entry is read no format may have been recognised at all.
      const bool tar = archive_format(a.get()) != 0;
      throw ArchiveError(std::string(tar ? "the package archive is damaged or cut short: "
                                         : "the package is not a gzip-compressed tar archive: ") + why(a.get()));
    }
    // libarchive also accepts uncompressed input, whatever filters are enabled, so the gzip layer
    // has to be confirmed here, once the first header has made the filter known.
    if (first && archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
      throw ArchiveError("the package is a tar archive but not gzip-compressed");
    }
    first = false;
    // Done for every entry, wanted or not: one bad path refuses the whole package.
    const std::string name = checked_name(entry);
    PackageMember* member = nullptr;
    for (PackageMember& m : members) {
      if (m.name == name) member = &m;
    }
    // Skipping still decompresses the data, so damage inside an unwanted entry is noticed too.
    if (member) {
      copy_member(a.get(), entry, *member, piece);
    } else if (archive_read_data_skip(a.get()) != ARCHIVE_OK) {
      throw ArchiveError("the package archive is damaged or cut short: " + why(a.get()));
    }
  }
  // Still true only when the end came before any header.
  if (first) throw ArchiveError("the package is an empty archive");
}

}  // namespace ostrel::fw::update
