#include "framework/os/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/huge_pages.hpp"
#include "framework/os/memfd.hpp"
#include "framework/os/unique_fd.hpp"

namespace ostrel::fw::os {

namespace {

constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one lookup

// A name inside an open folder: where a save writes once the links leading there are followed.
struct Target {
  UniqueFd folder;  // O_PATH: enough to look up, create and rename names in it
  std::string folder_path;
  std::string name;
};

// Another user may put names into a sticky folder that everyone may write (/tmp); a link there can lead
// a save anywhere the saving user may write.
bool is_shared_sticky(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

std::string read_link_at(int folder, const std::string& name, std::size_t size_hint) {
  std::string target(std::max<std::size_t>(size_hint, 255) + 1, '\0');
  ssize_t n;
  while ((n = ::readlinkat(folder, name.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size())) {
    target.resize(target.size() * 2);
  }
  if (n < 0) throw SystemError(errno);
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Follows the links at the end of `path` to the name they lead to, which need not exist yet. The folders
// on the way are the kernel's to walk (and its own link protection applies there); the last links are
// ours, so a save can keep a link and replace the file it leads to. In a shared sticky folder only a
// link of the user's own is followed: the kernel follows no other user's link there unless it belongs
// to the folder's owner, and the saving user trusting that owner is not what a save should assume.
Target locate(std::string path) {
  for (int hops = 0;; ++hops) {
    Target t;
    const std::size_t slash = path.rfind('/');
    t.folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    t.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (t.name.empty() || t.name == "." || t.name == "..") {
      // Names a folder, if anything: say why it cannot be written.
      struct stat st {};
      throw SystemError(::stat(path.c_str(), &st) != 0 ? errno : EISDIR);
    }
    t.folder = UniqueFd(::open(t.folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!t.folder) throw SystemError(errno);
    struct stat st {};
    if (::fstatat(t.folder.get(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return t;
    if (hops == kMaxLinkHops) throw SystemError(ELOOP);
    struct stat folder {};
    if (::fstat(t.folder.get(), &folder) != 0) throw SystemError(errno);
    if (is_shared_sticky(folder) && st.st_uid != ::geteuid()) throw SystemError(EACCES);
    std::string target = read_link_at(t.folder.get(), t.name, static_cast<std::size_t>(st.st_size));
    path = target.starts_with('/') ? target : t.folder_path + "/" + target;
  }
}

// The mode a plain create gives a new file: 0666 less the umask, read without changing it (umask()
// can only be read by setting it, which races with every other thread that creates files).
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Umask:")) continue;
    char* end = nullptr;
    unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6) return 0666 & ~static_cast<mode_t>(mask);
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The plain write: cut the open file to nothing and write every byte from the start.
void write_through(UniqueFd fd, std::span<const std::uint8_t> data, int source, bool flush) {
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (::ftruncate(fd.get(), 0) != 0 && errno != EINVAL) throw SystemError(errno);  // EINVAL: a pipe or device
  write_all(fd.get(), data, source);
  if (flush && ::fsync(fd.get()) != 0 && errno != EINVAL) throw SystemError(errno);
  if (fd.close() != 0) throw SystemError(errno);
}

// A temporary file beside the target, removed again unless it was renamed into place. It is made 0600,
// so nobody else can open it before it has the owner and mode it is meant to have.
class TempFile {
 public:
  // When the folder refuses the file, the answer holds no file and error() tells why.
  static TempFile create_in(int folder) {
    std::random_device random;
    TempFile temp;
    temp.folder_ = folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      // Hidden, so a listing of the folder never shows a save in progress.
      std::snprintf(name, sizeof name, ".ostrel-save-%08x", static_cast<unsigned>(random()));
      UniqueFd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd) {
        temp.name_ = name;
        temp.fd_ = std::move(fd);
        return temp;
      }
      temp.error_ = errno;
      if (temp.error_ != EEXIST) return temp;
    }
    return temp;
  }

  TempFile(TempFile&& other) noexcept
      : folder_(other.folder_), name_(std::exchange(other.name_, {})), fd_(std::move(other.fd_)), error_(other.error_) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.reset();
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int error() const { return error_; }
  int fd() const { return fd_.get(); }
  int close() { return fd_.close(); }

  void rename_to(const std::string& target) {
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) throw SystemError(errno);
    name_.clear();
  }

 private:
  TempFile() = default;
  int folder_ = -1;
  std::string name_;
  UniqueFd fd_;
  int error_ = 0;
};

void flush_folder(int folder) {
  // Makes the rename itself durable; a folder that cannot be opened for this is no failure of the save.
  UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

void write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  // A socket is written with send, which reports a peer that has gone as EPIPE rather than by a
  // SIGPIPE that would end the process; anything else answers ENOTSOCK once and is written plainly.
  bool socket = true;
  while (done < data.size()) {
    std::size_t chunk = std::min(data.size() - done, kMaxWriteChunk);
    ssize_t n = socket ? ::send(fd, data.data() + done, chunk, MSG_NOSIGNAL) : ::write(fd, data.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (socket && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
      throw SystemError(errno);
    }
    if (n == 0) throw SystemError::short_write();
    done += static_cast<std::size_t>(n);
  }
}

void write_all(int fd, std::span<const std::uint8_t> data, int source) {
  std::size_t done = 0;
  off_t offset = 0;
  while (source >= 0 && done < data.size()) {
    ssize_t n = ::sendfile(fd, source, &offset, std::min(data.size() - done, kMaxWriteChunk));
    if (n < 0 && errno == EINTR) continue;
    // Refused for this pair of files (or failing): the plain write goes on, and reports a real failure.
    if (n <= 0) break;
    done = static_cast<std::size_t>(offset);
  }
  write_all(fd, data.subspan(done));
}

namespace {

// Fills `into` from `fd` as far as the file goes; how many bytes it read. Throws SystemError.
std::size_t read_up_to(int fd, std::span<std::uint8_t> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    ssize_t n = ::read(fd, into.data() + filled, std::min(into.size() - filled, kMaxWriteChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// `path` opened for reading, with its status, when it is a regular file.
UniqueFd open_regular_file(const std::string& path, struct stat& st) {
  // Judged before opening: opening a pipe waits for a writer, and opening a device may act on it.
  if (::stat(path.c_str(), &st) != 0) throw SystemError(errno);
  if (S_ISDIR(st.st_mode)) throw SystemError(EISDIR);
  if (!S_ISREG(st.st_mode)) throw SystemError::not_a_regular_file(kind_of(st.st_mode));
  // Non-blocking all the same, in case the name was swapped for a pipe in between.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) throw SystemError(errno);
  if (::fstat(fd.get(), &st) != 0) throw SystemError(errno);
  if (!S_ISREG(st.st_mode)) throw SystemError::not_a_regular_file(kind_of(st.st_mode));
  return fd;
}

}  // namespace

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  struct stat st {};
  UniqueFd fd = open_regular_file(path, st);
  try {
    // No more than the size the file has now: one that grows while it is read is cut there.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    advise_huge_pages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(st.st_size));
    bytes.resize(read_up_to(fd.get(), bytes));
    return bytes;
  } catch (const std::bad_alloc&) {
    throw SystemError(ENOMEM);
  } catch (const std::length_error&) {
    throw SystemError(ENOMEM);
  }
}

SealedFile read_whole_file_sealed(const std::string& path) {
  struct stat st {};
  UniqueFd in = open_regular_file(path, st);
  UniqueFd out(::memfd_create("ostrel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!out) throw SystemError(errno);
  // As read_whole_file: no more than the size the file has now.
  const auto size = static_cast<std::size_t>(st.st_size);
  std::size_t done = 0;
  off_t offset = 0;
  while (done < size) {
    ssize_t n = ::sendfile(out.get(), in.get(), &offset, std::min(size - done, kMaxWriteChunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) break;  // a file system without it
    if (n < 0) throw SystemError(errno);
    if (n == 0) break;  // the file shrank
    done = static_cast<std::size_t>(offset);
  }
  if (done == 0 && size > 0) {
    std::vector<std::uint8_t> chunk(std::min(size, std::size_t{1} << 20));
    while (done < size) {
      const std::size_t n = read_up_to(in.get(), std::span(chunk).first(std::min(chunk.size(), size - done)));
      if (n == 0) break;
      write_all(out.get(), std::span(chunk).first(n));
      done += n;
    }
  }
  seal_memfd(out.get());
  return {std::move(out), done};
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> data, int source) {
  if (path.empty()) throw SystemError(ENOENT);  // names no file; no temporary file in the working folder either
  const Target target = locate(path);
  const int folder = target.folder.get();
  const char* name = target.name.c_str();
  struct stat existing {};
  const bool exists = ::fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) throw SystemError(errno);
  if (exists && S_ISDIR(existing.st_mode)) throw SystemError(EISDIR);
  if (exists && S_ISLNK(existing.st_mode)) throw SystemError(ELOOP);  // became a link while we looked
  if (exists && !S_ISREG(existing.st_mode)) {
    // A pipe or device takes the bytes itself; a rename would only replace its name.
    UniqueFd fd(::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd) throw SystemError(errno);
    return write_through(std::move(fd), data, source, false);
  }

  UniqueFd current;
  if (exists) {
    // The kernel's own verdict on writing this file (mode, ACL, read-only mount): a file the user may not
    // write is refused as a plain write would refuse it, never replaced behind its back.
    current = UniqueFd(::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!current) throw SystemError(errno);
    if (::fstat(current.get(), &existing) != 0) throw SystemError(errno);
    // Every other name of the file must see the new bytes too, so it is written where it is.
    if (!S_ISREG(existing.st_mode) || existing.st_nlink > 1) return write_through(std::move(current), data, source, true);
  }

  TempFile temp = TempFile::create_in(folder);
  if (!temp) {
    int err = temp.error();
    // A folder closed to new entries may still hold a writable file; save it the plain way then.
    if (exists && (err == EACCES || err == EPERM)) return write_through(std::move(current), data, source, true);
    throw SystemError(err);
  }
  if (exists) {
    // Owner first: changing it may clear the set-id bits that the mode then restores. A file of another
    // owner that we may not give back to them is written in place instead, so it stays theirs.
    if (::fchown(temp.fd(), existing.st_uid, existing.st_gid) != 0) return write_through(std::move(current), data, source, true);
    if (::fchmod(temp.fd(), existing.st_mode & 07777) != 0) throw SystemError(errno);
  } else if (::fchmod(temp.fd(), new_file_mode()) != 0) {
    throw SystemError(errno);
  }
  write_all(temp.fd(), data, source);
  if (::fsync(temp.fd()) != 0) throw SystemError(errno);
  if (temp.close() != 0) throw SystemError(errno);
  temp.rename_to(target.name);
  flush_folder(folder);
}

}  // namespace ostrel::fw::os
