#include "framework/os/unix_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/os/error_text.hpp"

namespace ostrel::fw::os {

namespace {

// A socket address for `path`. A path longer than sun_path can hold is reached through its folder's
// descriptor under /proc/self/fd, which stays open as long as the address is in use.
struct SocketAddress {
  sockaddr_un addr{};
  UniqueFd parent;

  explicit SocketAddress(const std::string& path) {
    addr.sun_family = AF_UNIX;
    std::string usable = path;
    if (usable.size() >= sizeof(addr.sun_path)) {
      std::size_t slash = path.rfind('/');
      std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      parent = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!parent) throw SystemError(errno);
      usable = "/proc/self/fd/" + std::to_string(parent.get()) + "/" + path.substr(slash + 1);
      if (usable.size() >= sizeof(addr.sun_path)) throw SystemError(ENAMETOOLONG);
    }
    std::memcpy(addr.sun_path, usable.c_str(), usable.size() + 1);
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
  socklen_t size() const { return sizeof(addr); }
};

}  // namespace

UnixListener UnixListener::bind(const std::string& path) {
  SocketAddress address(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) throw SystemError(errno);
  // Only a socket file is taken to be stale; anything else at the path makes the bind fail below.
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISSOCK(old.st_mode)) ::unlink(path.c_str());
  if (::bind(fd.get(), address.get(), address.size()) != 0) throw SystemError(errno);
  // The folder already keeps others out; the mode says so once more for the file itself.
  ::chmod(address.addr.sun_path, 0600);
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    int code = errno;
    ::unlink(path.c_str());
    throw SystemError(code);
  }
  return UnixListener(std::move(fd), path, bound.st_dev, bound.st_ino);
}

UnixListener::UnixListener(UnixListener&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), dev_(other.dev_), ino_(other.ino_) {}

UnixListener& UnixListener::operator=(UnixListener&& other) noexcept {
  if (this != &other) {
    close_and_unlink();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    dev_ = other.dev_;
    ino_ = other.ino_;
  }
  return *this;
}

UnixListener::~UnixListener() { close_and_unlink(); }

void UnixListener::close_and_unlink() {
  if (!fd_) return;
  fd_.reset();
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

UniqueFd UnixListener::accept() {
  for (;;) {
    int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return UniqueFd();
    throw SystemError(errno);
  }
}

UniqueFd connect_unix(const std::string& path) {
  try {
    SocketAddress address(path);
    // Non-blocking, so that a listener with a full queue is an answer now instead of a wait.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return UniqueFd();
    int rc;
    do rc = ::connect(fd.get(), address.get(), address.size());
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return UniqueFd();
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
    return fd;
  } catch (const SystemError&) {
    return UniqueFd();
  }
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred)) return std::nullopt;
  return cred.uid;
}

}  // namespace ostrel::fw::os
