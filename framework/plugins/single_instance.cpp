// One running instance per user. The first start holds a lock and listens on a socket beside it; a later
// start finds the lock taken, hands its working directory and arguments over the socket, waits until the
// running instance has dealt with them and ends with code 0 before it has any window.
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/hand_off.hpp"
#include "framework/os/single_instance_lock.hpp"
#include "framework/os/unicode.hpp"
#include "framework/os/unix_socket.hpp"
#include "framework/plugins.hpp"

namespace ostrel::fw {

namespace {

// How long a later start keeps looking for a listener while the lock is held: long enough to bridge
// the moment between a first start's lock and its listen, short enough not to stall a start whose
// lock holder is deaf.
constexpr auto kLookForListener = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// How long a later start waits for the running instance to take its frame and to answer. A running
// instance stuck for longer (stopped, or its main loop held by a blocked read) is treated as one that
// does not answer: the start runs as an instance of its own. Generous, since a running instance that is
// itself still starting only answers once its event loop runs, which on a loaded machine takes seconds.
constexpr auto kAnswerLimit = std::chrono::seconds(15);
// A sender writes its whole frame right after connecting; one that has not within this time is dropped.
constexpr guint kFrameTimeLimitSeconds = 2;
// Senders read at the same time, so one that stalls holds up no other. Past this many the one that has
// waited longest is dropped to make room: an honest sender is done within moments of connecting.
constexpr std::size_t kMaxSendersAtOnce = 8;

void warn(const std::string& what, const std::exception& e) {
  std::cerr << "single-instance: " << what << ": " << e.what() << std::endl;
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstancePlugin() override;

  std::string name() const override { return "single-instance"; }
  void initialize(AppHandle& app) override;

 private:
  struct Connection {
    SingleInstancePlugin* owner = nullptr;
    os::UniqueFd fd;
    os::HandOffReader reader;
    guint io_source = 0;
    guint timer_source = 0;
    ~Connection() {
      if (io_source) g_source_remove(io_source);
      if (timer_source) g_source_remove(timer_source);
    }
  };

  void listen(const std::string& socket_path);
  void watch_listener();
  bool accept_waiting();
  static bool read_connection(Connection& c);
  void finish_connection(Connection* c);
  void drop_connection(Connection* c);

  static gboolean on_listener(gint, GIOCondition, gpointer self);
  static gboolean on_connection(gint, GIOCondition, gpointer connection);
  static gboolean on_connection_timeout(gpointer connection);
  static gboolean on_resume(gpointer self);

  SecondInstanceCallback callback_;
  AppHandle* app_ = nullptr;
  // Declared before the listener: the socket goes away before the lock is let go, so no new holder
  // ever sees our socket file as its own.
  std::optional<os::InstanceLock> lock_;
  std::optional<os::UnixListener> listener_;
  std::list<std::unique_ptr<Connection>> connections_;  // oldest first
  guint listener_source_ = 0;
  guint resume_source_ = 0;
};

SingleInstancePlugin::~SingleInstancePlugin() {
  for (guint* id : {&listener_source_, &resume_source_}) {
    if (*id) g_source_remove(std::exchange(*id, 0));
  }
  connections_.clear();
  listener_.reset();
  lock_.reset();
}

void SingleInstancePlugin::initialize(AppHandle& app) {
  app_ = &app;
  const std::string& identifier = app.context().config.identifier;
  std::string dir;
  try {
    dir = os::user_runtime_dir(identifier);
  } catch (const std::exception& e) {
    warn("no private folder for the instance lock, running on our own", e);
    return;
  }
  const std::string lock_path = dir + "/" + identifier + "-sim";
  const std::string socket_path = dir + "/" + identifier + "-siw";

  std::string frame;
  const auto deadline = std::chrono::steady_clock::now() + kLookForListener;
  for (;;) {
    // Taken once more after the deadline, so an instance that quit while we waited is replaced by us.
    const bool last_round = std::chrono::steady_clock::now() >= deadline;
    try {
      lock_ = os::InstanceLock::try_acquire(lock_path);
    } catch (const std::exception& e) {
      warn("cannot take the instance lock, running on our own", e);
      return;
    }
    if (lock_) {
      listen(socket_path);
      return;
    }
    if (os::UniqueFd peer = os::connect_unix(socket_path)) {
      if (frame.empty()) {
        std::string cwd = os::current_directory();
        if (!os::is_valid_utf8(cwd)) cwd.clear();
        frame = os::encode_hand_off(os::kHandOffTag, cwd, os::own_arguments());
      }
      switch (os::exchange_hand_off(peer.get(), frame, kAnswerLimit)) {
        case os::HandOffOutcome::handled:
          app.exit(0);
          return;
        case os::HandOffOutcome::timed_out:
          std::cerr << "single-instance: the running instance did not answer within "
                    << std::chrono::seconds(kAnswerLimit).count() << " s, running on our own" << std::endl;
          return;
        case os::HandOffOutcome::unanswered:
          break;  // an instance on its way out: look again
      }
    }
    // The lock is held but nobody answers: start as an instance of our own.
    if (last_round) return;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void SingleInstancePlugin::listen(const std::string& socket_path) {
  try {
    listener_.emplace(os::UnixListener::bind(socket_path));
  } catch (const std::exception& e) {
    warn("cannot listen for later starts", e);
    return;
  }
  watch_listener();
}

void SingleInstancePlugin::watch_listener() {
  listener_source_ = g_unix_fd_add(listener_->fd(), G_IO_IN, &SingleInstancePlugin::on_listener, this);
}

gboolean SingleInstancePlugin::on_listener(gint, GIOCondition, gpointer self) {
  auto* p = static_cast<SingleInstancePlugin*>(self);
  if (p->accept_waiting()) return G_SOURCE_CONTINUE;
  p->listener_source_ = 0;
  return G_SOURCE_REMOVE;
}

// Takes every waiting connection, in the order they came. False when accepting failed and the
// listener's watch must pause.
bool SingleInstancePlugin::accept_waiting() {
  for (;;) {
    os::UniqueFd fd;
    try {
      fd = listener_->accept();
    } catch (const std::exception& e) {
      // Out of descriptors, most likely: pause instead of spinning on a listener that stays readable.
      warn("cannot accept a later start", e);
      resume_source_ = g_timeout_add_seconds(1, &SingleInstancePlugin::on_resume, this);
      return false;
    }
    if (!fd) return true;
    // Only our own user may hand us arguments; anyone else is closed on unanswered.
    std::optional<uid_t> uid = os::peer_uid(fd.get());
    if (!uid || *uid != geteuid()) continue;
    if (connections_.size() == kMaxSendersAtOnce) connections_.pop_front();
    auto c = std::make_unique<Connection>();
    c->owner = this;
    c->fd = std::move(fd);
    c->io_source = g_unix_fd_add(c->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 &SingleInstancePlugin::on_connection, c.get());
    c->timer_source =
        g_timeout_add_seconds(kFrameTimeLimitSeconds, &SingleInstancePlugin::on_connection_timeout, c.get());
    connections_.push_back(std::move(c));
  }
}

gboolean SingleInstancePlugin::on_resume(gpointer self) {
  auto* p = static_cast<SingleInstancePlugin*>(self);
  p->resume_source_ = 0;
  p->watch_listener();
  return G_SOURCE_REMOVE;
}

gboolean SingleInstancePlugin::on_connection(gint, GIOCondition, gpointer connection) {
  auto* c = static_cast<Connection*>(connection);
  if (!read_connection(*c)) return G_SOURCE_CONTINUE;
  c->io_source = 0;  // this source ends here
  c->owner->finish_connection(c);
  return G_SOURCE_REMOVE;
}

gboolean SingleInstancePlugin::on_connection_timeout(gpointer connection) {
  auto* c = static_cast<Connection*>(connection);
  c->timer_source = 0;  // this source ends here
  c->owner->drop_connection(c);
  return G_SOURCE_REMOVE;
}

// Reads what has arrived. True once the frame is whole, broken, or the sender has gone.
bool SingleInstancePlugin::read_connection(Connection& c) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
    if (n > 0) {
      if (c.reader.feed(buf, static_cast<std::size_t>(n)) != os::HandOffReader::State::incomplete) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    return true;
  }
}

void SingleInstancePlugin::drop_connection(Connection* c) {
  connections_.remove_if([c](const std::unique_ptr<Connection>& held) { return held.get() == c; });
}

void SingleInstancePlugin::finish_connection(Connection* c) {
  // Taken out of the list first: the callback may run the main loop, and this sender is done.
  std::unique_ptr<Connection> done;
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() == c) {
      done = std::move(*it);
      connections_.erase(it);
      break;
    }
  }
  if (!done) return;
  if (done->timer_source) g_source_remove(std::exchange(done->timer_source, 0));
  if (done->reader.state() == os::HandOffReader::State::complete) {
    os::HandOffMessage m = done->reader.message();
    if (m.tag == os::kHandOffTag && callback_) {
      try {
        callback_(*app_, m.args, m.cwd);
      } catch (const std::exception& e) {
        warn("handling a later start failed", e);
      } catch (...) {
        std::cerr << "single-instance: handling a later start failed" << std::endl;
      }
    }
    // Every whole frame is answered, whatever its tag, so its sender can end.
    try {
      os::write_all(done->fd.get(), std::span(&os::kHandOffHandled, 1));
    } catch (const os::SystemError&) {
      // The later start has gone already: nobody waits for the answer.
    }
  }
}

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace ostrel::fw
