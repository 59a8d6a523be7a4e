#include "framework/os/single_instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "framework/os/error_text.hpp"

namespace ostrel::fw::os {

namespace {

// A folder of ours that only we may enter.
bool is_private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string fallback_dir(const std::string& identifier) {
  std::string path = "/tmp/" + identifier + "-" + std::to_string(geteuid());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw SystemError(errno);
  // Opened without following a link, so the checks below are about the folder itself.
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) throw SystemError(errno);
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) throw SystemError(errno);
  if (st.st_uid != geteuid()) throw SystemError(EPERM);
  // Ours but opened up (by hand, or by an old umask-less mkdir): close it again.
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) throw SystemError(errno);
  return path;
}

}  // namespace

std::string user_runtime_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    struct stat st {};
    if (::lstat(xdg, &st) == 0 && is_private_folder(st)) return xdg;
  }
  return fallback_dir(identifier);
}

std::optional<InstanceLock> InstanceLock::try_acquire(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw SystemError(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw SystemError(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) throw SystemError(EPERM);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) throw SystemError(errno);
  }
  return InstanceLock(std::move(fd));
}

InstanceLock::~InstanceLock() {
  if (fd_) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace ostrel::fw::os
