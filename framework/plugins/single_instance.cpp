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
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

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
// A sender writes its whole frame right after connecting; one that has not within this time is
// dropped so that the next can be heard.
constexpr guint kFrameTimeLimitSeconds = 5;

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
    os::UniqueFd fd;
    os::HandOffReader reader;
    guint io_source = 0;
    guint timer_source = 0;
  };

  void listen(const std::string& socket_path);
  void watch_listener();
  bool accept_next();
  bool read_connection();
  void finish_connection();

  static gboolean on_listener(gint, GIOCondition, gpointer self);
  static gboolean on_connection(gint, GIOCondition, gpointer self);
  static gboolean on_connection_timeout(gpointer self);
  static gboolean on_resume(gpointer self);

  SecondInstanceCallback callback_;
  AppHandle* app_ = nullptr;
  // Declared before the listener: the socket goes away before the lock is let go, so no new holder
  // ever sees our socket file as its own.
  std::optional<os::InstanceLock> lock_;
  std::optional<os::UnixListener> listener_;
  std::optional<Connection> connection_;
  guint listener_source_ = 0;
  guint resume_source_ = 0;
};

SingleInstancePlugin::~SingleInstancePlugin() {
  for (guint* id : {&listener_source_, &resume_source_}) {
    if (*id) g_source_remove(std::exchange(*id, 0));
  }
  if (connection_) {
    if (connection_->io_source) g_source_remove(connection_->io_source);
    if (connection_->timer_source) g_source_remove(connection_->timer_source);
    connection_.reset();
  }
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
      // A connection that ends unanswered belongs to an instance on its way out: look again.
      if (os::exchange_hand_off(peer.get(), frame)) {
        app.exit(0);
        return;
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
  if (p->accept_next()) return G_SOURCE_CONTINUE;
  p->listener_source_ = 0;
  return G_SOURCE_REMOVE;
}

// False when the listener's watch must stop: a connection is being read (the others wait in the
// socket's queue, so they are heard one at a time in the order they came), or accepting failed.
bool SingleInstancePlugin::accept_next() {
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
  if (!uid || *uid != geteuid()) return true;
  connection_.emplace();
  connection_->fd = std::move(fd);
  connection_->io_source = g_unix_fd_add(connection_->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         &SingleInstancePlugin::on_connection, this);
  connection_->timer_source =
      g_timeout_add_seconds(kFrameTimeLimitSeconds, &SingleInstancePlugin::on_connection_timeout, this);
  return false;
}

gboolean SingleInstancePlugin::on_resume(gpointer self) {
  auto* p = static_cast<SingleInstancePlugin*>(self);
  p->resume_source_ = 0;
  p->watch_listener();
  return G_SOURCE_REMOVE;
}

gboolean SingleInstancePlugin::on_connection(gint, GIOCondition, gpointer self) {
  auto* p = static_cast<SingleInstancePlugin*>(self);
  if (!p->read_connection()) return G_SOURCE_CONTINUE;
  p->connection_->io_source = 0;
  g_source_remove(std::exchange(p->connection_->timer_source, 0));
  p->finish_connection();
  return G_SOURCE_REMOVE;
}

gboolean SingleInstancePlugin::on_connection_timeout(gpointer self) {
  auto* p = static_cast<SingleInstancePlugin*>(self);
  p->connection_->timer_source = 0;
  g_source_remove(std::exchange(p->connection_->io_source, 0));
  p->connection_.reset();
  p->watch_listener();
  return G_SOURCE_REMOVE;
}

// Reads what has arrived. True once the frame is whole, broken, or the sender has gone.
bool SingleInstancePlugin::read_connection() {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(connection_->fd.get(), buf, sizeof buf, 0);
    if (n > 0) {
      if (connection_->reader.feed(buf, static_cast<std::size_t>(n)) != os::HandOffReader::State::incomplete) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    return true;
  }
}

void SingleInstancePlugin::finish_connection() {
  Connection c = std::move(*connection_);
  connection_.reset();
  if (c.reader.state() == os::HandOffReader::State::complete) {
    os::HandOffMessage m = c.reader.message();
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
    os::write_all(c.fd.get(), &os::kHandOffHandled, 1);
  }
  c.fd.reset();
  watch_listener();
}

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace ostrel::fw
