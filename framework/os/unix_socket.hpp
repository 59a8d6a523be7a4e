#pragma once
// Unix stream sockets named by a path in the file system.
#include <sys/types.h>

#include <optional>
#include <string>

#include "framework/os/unique_fd.hpp"

namespace ostrel::fw::os {

// A listening socket bound to a path, non-blocking and closed on exec. The path is removed when the
// listener closes.
class UnixListener {
 public:
  // Binds `path`, first removing a socket file that an owner who died left behind there (callers hold
  // the lock that makes them that path's only owner). Throws SystemError.
  static UnixListener bind(const std::string& path);

  UnixListener(UnixListener&& other) noexcept;
  UnixListener& operator=(UnixListener&& other) noexcept;
  ~UnixListener();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // The next waiting connection, non-blocking and closed on exec, or an empty fd when none waits.
  // Throws SystemError when accepting fails for another reason (out of descriptors).
  UniqueFd accept();

 private:
  UnixListener(UniqueFd fd, std::string path, dev_t dev, ino_t ino)
      : fd_(std::move(fd)), path_(std::move(path)), dev_(dev), ino_(ino) {}
  void close_and_unlink();

  UniqueFd fd_;
  std::string path_;
  // The socket file as bound, so that only that file is removed.
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// One attempt to connect to the socket at `path`. An empty fd when nothing listens there yet: no file,
// a stale file nobody listens on, or a listener whose queue is full. The fd answered blocks.
UniqueFd connect_unix(const std::string& path);

// The user id of the process at the other end of a connected socket, as it was when it connected.
std::optional<uid_t> peer_uid(int fd);

}  // namespace ostrel::fw::os
