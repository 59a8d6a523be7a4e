#include "framework/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/unique_fd.hpp"

extern char** environ;

namespace ostrel::fw::os {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec on both ends: the child gets only the copies dup2 puts on 1 and 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ChildError(system_error_text(errno));
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() {
    if (int rc = posix_spawn_file_actions_init(&actions_); rc != 0) throw ChildError(system_error_text(rc));
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  void check(int rc) {
    if (rc != 0) throw ChildError(system_error_text(rc));
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child's wait status; none when it cannot be had.
std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// Reaps the child on every path out of run_child, killing it and its process group first when it was not
// waited for (until it is reaped its pid cannot name another group).
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      wait_for(pid_);
    }
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  std::optional<int> wait() { return wait_for(std::exchange(pid_, -1)); }

 private:
  pid_t pid_;
};

// A descriptor that becomes readable when the child exits, so its exit can be awaited in poll with the pipes.
UniqueFd exit_notice(pid_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) throw ChildError(system_error_text(errno));
  return UniqueFd(fd);
}

std::string seconds_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

ChildOutput run_child(const std::string& program, const std::vector<std::string>& args, std::size_t output_limit,
                      std::chrono::milliseconds time_limit) {
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  Pipe out = make_pipe();
  Pipe err = make_pipe();

  SpawnActions actions;
  actions.check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
  actions.check(posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1));
  actions.check(posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A group of its own, so that what the child starts is ended with it.
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) throw ChildError(system_error_text(rc));
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // posix_spawnp reports a failed exec as its own result, so a missing program is seen here.
  int rc = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), &attr, argv.data(), environ);
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT) throw ChildError("program not found");
  if (rc != 0) throw ChildError(system_error_text(rc));
  ChildGuard child(pid);
  out.write.reset();
  err.write.reset();

  UniqueFd exited = exit_notice(pid);

  ChildOutput result;
  struct Stream {
    UniqueFd* fd;
    std::string* text;
  } streams[2] = {{&out.read, &result.out}, {&err.read, &result.err}};
  char buffer[65536];
  // Until both pipes are at their end and the child has exited: a child may close its outputs and go on.
  while (out.read || err.read || exited) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      throw ChildError("the program did not finish within " + seconds_text(time_limit), ChildError::Reason::time_limit);
    }
    pollfd fds[3];
    nfds_t n = 0;
    Stream* polled[3] = {};
    for (Stream& s : streams) {
      if (*s.fd) {
        fds[n] = {s.fd->get(), POLLIN, 0};
        polled[n++] = &s;
      }
    }
    if (exited) fds[n++] = {exited.get(), POLLIN, 0};
    int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ChildError(system_error_text(errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (!polled[i]) {
        exited.reset();
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw ChildError(system_error_text(errno));
      }
      if (got == 0) {
        polled[i]->fd->reset();
        continue;
      }
      if (result.out.size() + result.err.size() + static_cast<std::size_t>(got) > output_limit) {
        throw ChildError("the program printed more than " + std::to_string(output_limit) + " bytes");
      }
      polled[i]->text->append(buffer, static_cast<std::size_t>(got));
    }
  }
  const std::optional<int> status = child.wait();
  if (status && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  return result;
}

}  // namespace ostrel::fw::os
