#include "framework/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reaps the child on every path out of run_child, killing it first when it was not waited for.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_for(pid_);
    }
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  int wait() { return wait_for(std::exchange(pid_, -1)); }

 private:
  pid_t pid_;
};

}  // namespace

ChildOutput run_child(const std::string& program, const std::vector<std::string>& args, std::size_t output_limit) {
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

  pid_t pid = -1;
  // posix_spawnp reports a failed exec as its own result, so a missing program is seen here.
  int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc == ENOENT) throw ChildError("program not found");
  if (rc != 0) throw ChildError(system_error_text(rc));
  ChildGuard child(pid);
  out.write.reset();
  err.write.reset();

  ChildOutput result;
  struct Stream {
    UniqueFd* fd;
    std::string* text;
  } streams[2] = {{&out.read, &result.out}, {&err.read, &result.err}};
  char buffer[65536];
  while (out.read || err.read) {
    pollfd fds[2];
    nfds_t n = 0;
    Stream* polled[2];
    for (Stream& s : streams) {
      if (*s.fd) {
        fds[n] = {s.fd->get(), POLLIN, 0};
        polled[n++] = &s;
      }
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      throw ChildError(system_error_text(errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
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
  result.exit_code = child.wait();
  return result;
}

}  // namespace ostrel::fw::os
