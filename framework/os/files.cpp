#include "framework/os/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <random>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/unique_fd.hpp"

namespace ostrel::fw::os {

namespace {

constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;
constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one lookup

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows a chain of links to the path of the object at its end, which need not exist yet.
std::string resolve_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == kMaxLinkHops) throw SystemError(ELOOP);
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(path.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (n < 0) throw SystemError(errno);
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
  }
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

void write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min(data.size() - done, kMaxWriteChunk);
    ssize_t n = ::write(fd, data.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError(errno);
    }
    if (n == 0) throw SystemError::short_write();
    done += static_cast<std::size_t>(n);
  }
}

void write_in_place(const std::string& path, std::span<const std::uint8_t> data, bool flush) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) throw SystemError(errno);
  write_all(fd.get(), data);
  if (flush && ::fsync(fd.get()) != 0) throw SystemError(errno);
  if (fd.close() != 0) throw SystemError(errno);
}

// A temporary file that is removed again unless it was renamed into place.
class TempFile {
 public:
  // When the folder refuses the file, the answer holds no file and error() tells why.
  static TempFile create_in(const std::string& folder) {
    std::random_device random;
    TempFile temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      // Hidden, so a listing of the folder never shows a save in progress.
      std::string path = (folder == "/" ? "" : folder) + "/.ostrel-save-" + suffix;
      // 0666 less the umask: the mode a plain create would give a new file.
      UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd) {
        temp.path_ = std::move(path);
        temp.fd_ = std::move(fd);
        return temp;
      }
      temp.error_ = errno;
      if (temp.error_ != EEXIST) return temp;
    }
    return temp;
  }

  TempFile(TempFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)), error_(other.error_) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int error() const { return error_; }
  int fd() const { return fd_.get(); }
  int close() { return fd_.close(); }

  void rename_to(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) throw SystemError(errno);
    path_.clear();
  }

 private:
  TempFile() = default;
  std::string path_;
  UniqueFd fd_;
  int error_ = 0;
};

void flush_folder(const std::string& folder) {
  // Makes the rename itself durable; a folder that cannot be opened for this is no failure of the save.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  // Judged before opening: opening a pipe waits for a writer, and opening a device may act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw SystemError(errno);
  if (S_ISDIR(st.st_mode)) throw SystemError(EISDIR);
  if (!S_ISREG(st.st_mode)) throw SystemError::not_a_regular_file(kind_of(st.st_mode));
  // Non-blocking all the same, in case the name was swapped for a pipe in between.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) throw SystemError(errno);
  if (::fstat(fd.get(), &st) != 0) throw SystemError(errno);
  if (!S_ISREG(st.st_mode)) throw SystemError::not_a_regular_file(kind_of(st.st_mode));
  try {
    // No more than the size the file has now: one that grows while it is read is cut there.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      ssize_t n = ::read(fd.get(), bytes.data() + filled, std::min(bytes.size() - filled, kMaxWriteChunk));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw SystemError(errno);
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
  } catch (const std::bad_alloc&) {
    throw SystemError(ENOMEM);
  } catch (const std::length_error&) {
    throw SystemError(ENOMEM);
  }
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> data) {
  if (path.empty()) throw SystemError(ENOENT);  // names no file; no temporary file in the working folder either
  const std::string target = resolve_links(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw SystemError(EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) return write_in_place(target, data, false);

  const std::string folder = folder_of(target);
  TempFile temp = TempFile::create_in(folder);
  if (!temp) {
    int err = temp.error();
    // A folder closed to new entries may still hold a writable file; save it the plain way then.
    if (exists && (err == EACCES || err == EPERM)) return write_in_place(target, data, true);
    throw SystemError(err);
  }
  if (exists) {
    // Owner first: changing it may clear the set-id bits that the mode then restores.
    // Best effort: only a privileged process may give the file back to another owner.
    [[maybe_unused]] int owner_kept = ::fchown(temp.fd(), existing.st_uid, existing.st_gid);
    if (::fchmod(temp.fd(), existing.st_mode & 07777) != 0) throw SystemError(errno);
  }
  write_all(temp.fd(), data);
  if (::fsync(temp.fd()) != 0) throw SystemError(errno);
  if (temp.close() != 0) throw SystemError(errno);
  temp.rename_to(target);
  flush_folder(folder);
}

}  // namespace ostrel::fw::os
