// The second launch: the hand-off message, the lock and socket, the running instance's side of the
// plugin in-process, `on_second_instance` with a fake application, and two real Ostrel processes on a
// virtual display.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/hand_off.hpp"
#include "framework/os/single_instance_lock.hpp"
#include "framework/os/unix_socket.hpp"
#include "framework/plugins.hpp"
#include "src/lib/pending_files.hpp"
#include "src/lib/second_instance.hpp"

namespace fs = std::filesystem;
namespace fw = ostrel::fw;
namespace os = ostrel::fw::os;
using namespace std::chrono_literals;

namespace {

// Checks single-instance start-up from the inside out: the byte frame and its reader, the lock and
// runtime folder, the plugin with FakeApp and real socket clients, the second-instance callback,
// and finally Ostrel processes under Xvfb. A later start that finds the lock held sends its folder
// and command line through the socket and ends with code 0 once an answer byte arrives; without
// one it carries on by itself. The plugin serves its socket from the default GLib main context,
// which the tests must pump themselves, so blocking client reads run on other threads meanwhile.
constexpr const char* kIdentifier = "com.ostrel.app";
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------------
// Shared helpers

class TempDir {
 public:
  explicit TempDir(const char* prefix = "ostrel-si") {
    // mkdtemp replaces the X's in place, so the template has to be a writable string.
    std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;  // mode 0700
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string file(const std::string& name) const {
    std::ofstream(*this / name) << "%PDF-1.7\n";
    return *this / name;
  }

 private:
  std::string path_;
};

// Sets or, with a null value, unsets an environment variable until the end of the scope. The
// optional tells a variable that was unset from one that was empty, so each is put back as it was.
// The old value is copied before the change because setenv may invalidate what getenv returned.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedCwd {
 public:
  // The old folder is recorded in the initialiser, before the body changes it. The working folder
  // belongs to the whole process, so the change is seen by its other threads as well.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Polls a condition that other threads or processes bring about; it does not run the main loop.
// The limit is checked between calls, so a predicate that blocks can overrun it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Runs the default main context (where the plugin watches its socket) until `done` or the limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  // The iteration does not block, so `done` is checked again even when no event arrives, and the
  // short sleep applies only when nothing was dispatched. Predicates must return at once, hence
  // wait_for(0s) in the tests: a blocking one would stop the loop that is meant to fulfil it.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The frame as written out by hand, so the codec is checked against the layout and not against itself.
std::string frame(std::uint32_t tag, const Strings& fields, std::optional<std::uint32_t> claimed = std::nullopt) {
  // The layout is two 32-bit little-endian words, tag and payload length, then each field followed
  // by a NUL. Tag 1542 with the field "/d" gives 06 06 00 00, 03 00 00 00, then "/d" and NUL: 11
  // bytes. `claimed` changes the length word alone, to build frames that lie about their size.
  std::string payload;
  for (const std::string& f : fields) payload.append(f).push_back('\0');
  std::uint32_t length = claimed.value_or(static_cast<std::uint32_t>(payload.size()));
  std::string out;
  for (std::uint32_t v : {tag, length}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  return out + payload;
}

std::string read_cmdline() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// What a killed instance leaves behind: the socket file, nobody listening on it.
void make_stale_socket(const std::string& path) {
  // bind creates the file and close does not remove it. With no listener behind it, a later
  // connect is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the array into a zeroed structure keeps the final NUL. The test
  // paths are short enough: "/tmp/ostrel-si-XXXXXX" plus "/com.ostrel.app-siw" is 40 characters.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
}

// A raw client of the hand-off socket: connects and writes at once, the answer is awaited later.
class Client {
 public:
  // Both markers are negative, so they cannot be confused with an answer byte, which is 0 to 255.
  static constexpr int kClosed = -1;
  static constexpr int kNoAnswer = -2;

  // The kernel completes the connection and buffers the small frame while the listener has yet to
  // accept, so clients can be made and queued before the main loop runs.
  Client(const std::string& path, const std::string& bytes) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    // A peer that closes on us at once (as on a stranger) may do so before the frame is out.
    if (connected_ && !bytes.empty()) gone_ = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size());
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // Ends the connection but keeps the descriptor open, so the destructor still closes it exactly
  // once.
  void close_now() { ::shutdown(fd_, SHUT_RDWR); }

  // The answer byte, kClosed when the other end closed without one, kNoAnswer after `limit`.
  int answer(std::chrono::milliseconds limit = 30s) {
    if (gone_) return kClosed;
    pollfd p{fd_, POLLIN, 0};
    // A hang-up also makes poll return, and recv then yields 0 bytes or an error, which is
    // reported as kClosed. A limit of 0ms makes this a probe that does not wait, usable on the
    // thread that pumps the main loop.
    if (::poll(&p, 1, int(limit.count())) <= 0) return kNoAnswer;
    unsigned char b = 0;
    ssize_t n = ::recv(fd_, &b, 1, 0);
    return n == 1 ? b : kClosed;
  }
  // The answer, awaited on another thread while this one runs the main loop.
  std::future<int> answer_later() {
    // The task uses this client, so the client must outlive it. The destructor of a future from
    // std::async waits for its task, so a future declared after its client is finished before the
    // client goes.
    return std::async(std::launch::async, [this] { return answer(); });
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool gone_ = false;
};

// ---------------------------------------------------------------------------------------------------
// A fake application that records what the callback asks of it.

class FakeWindow final : public fw::WindowHandle {
 public:
  // Shares the application's log, so the order between events emitted and window calls can be
  // checked in one list.
  explicit FakeWindow(Strings& log) : log_(log) {}
  std::string label() const override { return "main"; }
  bool set_focus() override {
    log_.push_back("set_focus");
    return !failing;
  }
  // Logged before the failure check, so a refused request is still seen as having been made, while
  // the window stays minimized.
  bool unminimize() override {
    log_.push_back("unminimize");
    if (failing) return false;
    minimized = false;
    return true;
  }
  bool minimize() override { return minimized = true; }
  bool maximize() override { return true; }
  bool unmaximize() override { return true; }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return minimized; }
  bool close() override { return true; }
  bool set_title(const std::string&) override { return true; }
  bool start_dragging() override { return true; }

  bool minimized = false;
  bool failing = false;

 private:
  Strings& log_;
};

class FakeApp final : public fw::AppHandle {
 public:
  explicit FakeApp(bool with_window = true) {
    context_.config.identifier = kIdentifier;
    if (with_window) window.emplace(log);
  }
  bool emit(std::string_view event, const fw::Json& payload) override {
    log.push_back("emit " + std::string(event) + " " + payload.dump());
    // The event is in the log even when failure is reported, so a test can tell a failed emit from
    // one that was not attempted.
    return !failing_emit;
  }
  bool emit_to(std::string_view, std::string_view, const fw::Json&) override { return false; }
  fw::WindowHandle* get_window(std::string_view label) override {
    return label == "main" && window ? &*window : nullptr;
  }
  fw::StateRegistry& state() override { return state_; }
  const fw::Context& context() const override { return context_; }
  // Posted and spawned work runs at once on the calling thread, so its effects are in the log by
  // the time the call returns.
  void post_to_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> fn) override { fn(); }
  // Merely records the code and returns, so the caller goes on running. An empty exit_code means
  // that no exit was asked for.
  void exit(int code) override { exit_code = code; }
  void restart() override {}

  // Declared before `window`, which holds a reference to it and so has to be destroyed first.
  Strings log;
  std::optional<FakeWindow> window;
  std::optional<int> exit_code;
  bool failing_emit = false;

 private:
  fw::StateRegistry state_;
  fw::Context context_;
};

// ---------------------------------------------------------------------------------------------------
// The message

TEST(SingleInstanceMessage, EncodesTheLayoutAndReadsEveryFieldWhole) {
  // Chosen to catch a codec that splits on visible characters, drops empty fields or merges
  // repeats: a bar, an empty argument, double spaces, non-ASCII letters and the same name twice.
  const Strings args = {"/usr/bin/ostrel", "a|b.pdf", "", "two  spaces.pdf", "ñandú.PDF", "x.pdf", "x.pdf"};
  const std::string bytes = os::encode_hand_off(os::kHandOffTag, "/home/u/some|dir", args);
  Strings fields = {"/home/u/some|dir"};
  fields.insert(fields.end(), args.begin(), args.end());
  EXPECT_EQ(bytes, frame(1542, fields));

  // Whole, and one byte at a time as a slow socket would hand it over.
  for (std::size_t step : {bytes.size(), std::size_t(1)}) {
    os::HandOffReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      // Checked before each feed, so the reader may not call the message complete until its last
      // byte is in. In the first round the step is the whole frame and the loop runs once.
      ASSERT_EQ(reader.state(), os::HandOffReader::State::incomplete) << "step " << step << " at " << at;
      reader.feed(bytes.data() + at, std::min(step, bytes.size() - at));
    }
    ASSERT_EQ(reader.state(), os::HandOffReader::State::complete) << "step " << step;
    os::HandOffMessage m = reader.message();
    EXPECT_EQ(m.tag, 1542u);
    EXPECT_EQ(m.cwd, "/home/u/some|dir");
    EXPECT_EQ(m.args, args);
  }
}

TEST(SingleInstanceMessage, DecodesOddPayloadsAndRefusesBrokenFrames) {
  using State = os::HandOffReader::State;
  // The cuts are counted from the 8-byte header: 6 bytes end inside it, and 11 of the 13 bytes of
  // {"/d", "p"} end inside the payload. In the ill-formed rows a broken sequence becomes one
  // U+FFFD (ef bf bd) and the valid "(" after it is kept. The oversized claim is one past the
  // maximum and is refused from the header, with no payload sent.
  struct Case {
    const char* what;
    std::string bytes;
    State state;
    std::string cwd;
    Strings args;
  } cases[] = {
      {"ill-formed UTF-8 replaced", frame(1542, {"/d\xff", "p", "\xc3(.pdf", "ok\xe2\x82"}), State::complete,
       "/d\xef\xbf\xbd", {"p", "\xef\xbf\xbd(.pdf", "ok\xef\xbf\xbd"}},
      {"empty payload", frame(1542, {}), State::complete, "", {}},
      {"last field without its NUL", frame(1542, {}, 4) + std::string("/d\0p", 4), State::complete, "/d", {"p"}},
      {"other tag, read all the same", frame(7, {"/d", "p"}), State::complete, "/d", {"p"}},
      {"header only in part", frame(1542, {"/d"}).substr(0, 6), State::incomplete, "", {}},
      {"payload short", frame(1542, {"/d", "p"}).substr(0, 11), State::incomplete, "", {}},
      {"bytes after the frame", frame(1542, {"/d"}) + "x", State::invalid, "", {}},
      {"claims more than any command line", frame(1542, {}, std::uint32_t(os::kMaxHandOffPayload + 1)),
       State::invalid, "", {}},
  };
  for (const Case& c : cases) {
    os::HandOffReader reader;
    EXPECT_EQ(reader.feed(c.bytes.data(), c.bytes.size()), c.state) << c.what;
    // Asked for in the incomplete and invalid states too, where the folder and arguments must come
    // out empty.
    os::HandOffMessage m = reader.message();
    EXPECT_EQ(m.cwd, c.cwd) << c.what;
    EXPECT_EQ(m.args, c.args) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------------
// Lock and folder

TEST(SingleInstanceLock, IsExclusiveAndGoneWithItsHolder) {
  TempDir dir;
  const std::string path = dir / "app-sim";
  {
    auto first = os::InstanceLock::try_acquire(path);
    ASSERT_TRUE(first);
    // Both attempts are made by one process, so the lock must belong to the open file. A POSIX
    // record lock would be granted to the same process again.
    EXPECT_FALSE(os::InstanceLock::try_acquire(path)) << "a second open of the file got the lock too";
  }
  EXPECT_TRUE(os::InstanceLock::try_acquire(path)) << "released at destruction";

  // A holder killed outright: the kernel lets go of its lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto held = os::InstanceLock::try_acquire(path);
    // This byte tells the parent that the child has tried for the lock, so the parent does not
    // probe too early. The child then sleeps until it is killed and its destructors do not run.
    char b = held ? 1 : 0;
    (void)!::write(ready[1], &b, 1);
    ::pause();
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 1);
  EXPECT_FALSE(os::InstanceLock::try_acquire(path));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The waitpid before this matters: a kill takes effect asynchronously, but by the time the child
  // can be reaped the kernel has closed its files and dropped the lock.
  EXPECT_TRUE(os::InstanceLock::try_acquire(path));
  ::close(ready[0]);
  ::close(ready[1]);

  // A link planted in the lock's place is not followed.
  fs::create_symlink(dir / "elsewhere", dir / "linked-sim");
  // The link dangles, so an open that followed it could create the target. The next check makes
  // sure that no such file appeared.
  EXPECT_THROW(os::InstanceLock::try_acquire(dir / "linked-sim"), os::SystemError);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(SingleInstanceLock, RuntimeFolderIsOursAndPrivate) {
  TempDir dir;
  // The process id keeps parallel runs apart under /tmp. For process 1234 and user 1000 the
  // fallback is /tmp/ostrel-test-1234-1000.
  const std::string id = "ostrel-test-" + std::to_string(::getpid());
  const std::string fallback = "/tmp/" + id + "-" + std::to_string(::geteuid());
  // A destructor does the clean-up because a failed ASSERT returns from the test early.
  struct RemoveFallback {
    std::string p;
    ~RemoveFallback() { std::error_code e; fs::remove_all(p, e); }
  } cleanup{fallback};

  {
    ScopedEnv env("XDG_RUNTIME_DIR", dir.path().c_str());
    EXPECT_EQ(os::user_runtime_dir(id), dir.path());
  }
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  const std::string open = dir / "open";
  // Unset, empty, relative and open to others: each must lead to the fallback. The cast gives the
  // list a single element type, which a bare nullptr beside strings would not allow.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/run", open.c_str()}) {
    ScopedEnv env("XDG_RUNTIME_DIR", xdg);
    // Removed each round, so the mode checked below is that of a newly made folder and not one
    // left by the previous value.
    fs::remove_all(fallback);
    EXPECT_EQ(os::user_runtime_dir(id), fallback) << (xdg ? xdg : "(unset)");
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }

  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  // Ours but opened up: closed again.
  ::chmod(fallback.c_str(), 0777);
  EXPECT_EQ(os::user_runtime_dir(id), fallback);
  struct stat st {};
  ::lstat(fallback.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link in its place is refused, even to a folder of ours.
  fs::remove_all(fallback);
  fs::create_directory_symlink(dir.path(), fallback);
  EXPECT_THROW(os::user_runtime_dir(id), os::SystemError);
  // Takes away the link and leaves the folder it points to.
  fs::remove(fallback);
  // Someone else's folder is refused.
  if (::geteuid() == 0) {
    fs::create_directory(fallback);
    ::chmod(fallback.c_str(), 0700);
    // The mode is a correct 0700 and root could enter the folder anyway, so the owner is the one
    // thing left to refuse it for.
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    EXPECT_THROW(os::user_runtime_dir(id), os::SystemError);
  }
}

// ---------------------------------------------------------------------------------------------------
// The plugin in-process: the running instance's side with real socket clients, and a later start.

class SingleInstancePlugin : public ::testing::Test {
 protected:
  // run_ is declared before env_, so the folder exists when its path goes into the environment,
  // and on the way out the variable is restored before the folder is removed.
  SingleInstancePlugin() : env_("XDG_RUNTIME_DIR", run_.path().c_str()) {}

  // The lock file and the socket sit side by side in the runtime folder. These two suffixes are
  // part of the agreement between instances; the process tests further down build the same names.
  std::string lock_path() const { return run_ / (std::string(kIdentifier) + "-sim"); }
  std::string socket_path() const { return run_ / (std::string(kIdentifier) + "-siw"); }

  // A running instance whose callback records each call.
  std::unique_ptr<fw::Plugin> start_running(FakeApp& app) {
    auto plugin = fw::single_instance_plugin([this](fw::AppHandle& a, const Strings& args, const std::string& cwd) {
      // The depth would reach 2 if another message were dispatched while this callback is still
      // running.
      EXPECT_EQ(++depth_, 1) << "callback entered again while running";
      calls.push_back({args, cwd, std::this_thread::get_id(), &a});
      // A slow callback: its sender must still be answered only after it has returned.
      std::this_thread::sleep_for(50ms);
      // Set after the pause, so a sender that is answered too early reads the old count.
      returned = calls.size();
      --depth_;
    });
    // The first start takes the lock and returns, leaving the socket watched by the main context.
    // An exit code here would mean that it took itself for a later start.
    plugin->initialize(app);
    EXPECT_FALSE(app.exit_code) << "the first start ended";
    return plugin;
  }

  struct Call {
    Strings args;
    std::string cwd;
    std::thread::id thread;
    fw::AppHandle* app;
  };
  // Filled on the thread that pumps the main loop, which is also the one that reads it, so it
  // needs no lock.
  std::vector<Call> calls;
  // Atomic because the threads awaiting an answer read it while the callback may be writing it.
  std::atomic<std::size_t> returned{0};
  TempDir run_;

 private:
  ScopedEnv env_;
  int depth_ = 0;
};

TEST_F(SingleInstancePlugin, RunningInstanceHandsEachMessageToTheCallbackAndAnswersAfterIt) {
  FakeApp app;
  auto plugin = start_running(app);
  struct stat st {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(os::InstanceLock::try_acquire(lock_path())) << "the running instance does not hold the lock";

  const Strings args = {"/opt/ostrel", "a|b.pdf", "x.pdf", "x.pdf", "", "bad\xff.pdf"};
  Client client(socket_path(), frame(1542, {"/the|cwd", args[0], args[1], args[2], args[3], args[4], args[5]}));
  ASSERT_TRUE(client.connected());
  // 99 is a value the count cannot reach here, so a thread that stored nothing is noticed.
  std::atomic<std::size_t> returned_at_answer{99};
  // Takes the count right after the answer arrives. With the callback pausing 50 ms, an answer
  // sent before it returned would find 0 and not 1.
  auto answer = std::async(std::launch::async, [&] {
    int a = client.answer();
    returned_at_answer = returned.load();
    return a;
  });
  ASSERT_TRUE(pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(returned_at_answer, 1u) << "answered before the callback had returned";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cwd, "/the|cwd");
  EXPECT_EQ(calls[0].args, (Strings{"/opt/ostrel", "a|b.pdf", "x.pdf", "x.pdf", "", "bad\xef\xbf\xbd.pdf"}));
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id()) << "the callback ran off the main loop's thread";
  EXPECT_EQ(calls[0].app, &app);

  // Another tag is answered all the same, without a call.
  Client other(socket_path(), frame(7, {"/d", "/opt/ostrel", "y.pdf"}));
  auto other_answer = other.answer_later();
  ASSERT_TRUE(pump_until([&] { return other_answer.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(other_answer.get(), 1);
  EXPECT_EQ(calls.size(), 1u);

  // At exit the socket goes and the lock is free; the lock file itself stays.
  plugin.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
  EXPECT_TRUE(os::InstanceLock::try_acquire(lock_path()));
}

TEST_F(SingleInstancePlugin, QueuedStartsAreHeardOneAtATimeInArrivalOrder) {
  FakeApp app;
  auto plugin = start_running(app);
  // All three wait in the socket's queue before the main loop runs once.
  std::vector<std::unique_ptr<Client>> clients;
  for (const char* name : {"first.pdf", "second.pdf", "third.pdf"}) {
    // Being connected here means being queued by the kernel; nothing has accepted these clients
    // yet. Their order in the queue is the order the callback must see.
    clients.push_back(std::make_unique<Client>(socket_path(), frame(1542, {"/d", "/opt/ostrel", name})));
    ASSERT_TRUE(clients.back()->connected());
  }
  std::vector<std::future<int>> answers;
  for (auto& c : clients) answers.push_back(c->answer_later());
  ASSERT_TRUE(pump_until([&] {
    // Returns false at the first answer still missing, so the loop keeps running until the three
    // of them are in.
    for (auto& a : answers)
      if (a.wait_for(0s) != std::future_status::ready) return false;
    return true;
  }));
  for (auto& a : answers) EXPECT_EQ(a.get(), 1);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args[1], "first.pdf");
  EXPECT_EQ(calls[1].args[1], "second.pdf");
  EXPECT_EQ(calls[2].args[1], "third.pdf");
}

TEST_F(SingleInstancePlugin, BrokenSilentOrForeignSendersAreDroppedAndTheNextIsHeard) {
  FakeApp app;
  auto plugin = start_running(app);
  // A valid message that follows each bad sender: it proves that the plugin is still listening and
  // that nothing of the bad one leaked into the next call.
  const std::string good = frame(1542, {"/d", "/opt/ostrel", "good.pdf"});
  struct Case {
    const char* what;
    std::string bytes;
    bool hang_up;  // closes its end after writing
  } cases[] = {
      {"claims an impossible length", frame(1542, {}, std::uint32_t(os::kMaxHandOffPayload + 1)), false},
      {"half a frame, then gone", good.substr(0, good.size() / 2), true},
      {"connects and says nothing", "", false},  // dropped when its time is up
  };
  for (const Case& c : cases) {
    calls.clear();
    Client bad(socket_path(), c.bytes);
    ASSERT_TRUE(bad.connected()) << c.what;
    if (c.hang_up) bad.close_now();
    Client next(socket_path(), good);
    auto next_answer = next.answer_later();
    ASSERT_TRUE(pump_until([&] { return next_answer.wait_for(0s) == std::future_status::ready; })) << c.what;
    EXPECT_EQ(next_answer.get(), 1) << c.what;
    // After its own shutdown a client reads end of file whatever the plugin does, so the check
    // says something only for senders that stayed connected.
    if (!c.hang_up) {
      int bad_answer = Client::kNoAnswer;
      // Probed from this thread without waiting, because the close it looks for is carried out by
      // the main loop being pumped. On a timeout bad_answer stays kNoAnswer and the next check
      // fails.
      pump_until([&] { return (bad_answer = bad.answer(0ms)) != Client::kNoAnswer; });
      EXPECT_EQ(bad_answer, Client::kClosed) << c.what << ": not closed unanswered";
    }
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls[0].args[1], "good.pdf") << c.what;
  }

  // Another user's process reaching the socket (here through folder and file modes opened up for it).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  calls.clear();
  ::chmod(run_.path().c_str(), 0711);
  ::chmod(socket_path().c_str(), 0666);
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  // Made before the fork: the child allocates nothing.
  const std::string foreign = frame(1542, {"/d", "/opt/ostrel", "foreign.pdf"});
  const std::string path = socket_path();
  pid_t child = ::fork();
  if (child == 0) {
    // -3 means the child could not change user and -4 that it could not connect. Both differ from
    // the kClosed expected below, so a sender that never reached the socket does not pass for one
    // that was turned away.
    int answer = -3;
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      Client c(path, foreign);
      // The 20 seconds are shorter than the parent's 30-second pump, so the child reports its own
      // timeout before the parent gives up.
      answer = c.connected() ? c.answer(20s) : -4;
    }
    (void)!::write(result[1], &answer, sizeof answer);
    ::_exit(0);
  }
  int foreign_answer = 0;
  // The result pipe is probed between iterations; a blocking read here would stop the loop that
  // has to deal with the child's connection.
  ASSERT_TRUE(pump_until([&] {
    pollfd p{result[0], POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }));
  ASSERT_EQ(::read(result[0], &foreign_answer, sizeof foreign_answer), ssize_t(sizeof foreign_answer));
  ::waitpid(child, nullptr, 0);
  ::close(result[0]);
  ::close(result[1]);
  EXPECT_EQ(foreign_answer, Client::kClosed) << "another user was answered (" << foreign_answer << ")";
  EXPECT_TRUE(calls.empty()) << "another user's arguments reached the callback";
}

TEST_F(SingleInstancePlugin, StalledSendersHoldUpNoRealHandOff) {
  FakeApp app;
  auto plugin = start_running(app);
  const std::string good = frame(1542, {"/d", "/opt/ostrel", "good.pdf"});
  // Run with few and with many stalled senders, so that waiting for them one after another, or a
  // limit on open connections, would show as a delayed or lost hand-off.
  for (std::size_t stalled_count : {4u, 12u}) {
    SCOPED_TRACE(stalled_count);
    calls.clear();
    std::vector<std::unique_ptr<Client>> stalled;
    for (std::size_t i = 0; i < stalled_count; ++i) {
      // Silent ones and ones that stop half-way through their frame.
      stalled.push_back(std::make_unique<Client>(socket_path(), i % 2 ? good.substr(0, 10) : std::string()));
      ASSERT_TRUE(stalled.back()->connected());
    }
    Client real(socket_path(), good);
    auto answer = real.answer_later();
    ASSERT_TRUE(pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], "good.pdf");
    // Answered while the latest stalled senders were still waiting: none of them held it up.
    for (std::size_t i = stalled_count >= 4 ? stalled_count - 4 : 0; i < stalled_count; ++i) {
      // Covers the last four senders: 0 to 3 of 4, or 8 to 11 of 12. What has become of the
      // earlier eight is left open, so the plugin may drop the oldest to make room.
      EXPECT_EQ(stalled[i]->answer(0ms), Client::kNoAnswer) << "stalled sender " << i << " was dropped first";
    }
    // And each of them is dropped in its turn, unanswered.
    for (auto& c : stalled) {
      int a = Client::kNoAnswer;
      // Pumps until the plugin's own time limit closes this sender, since the client does nothing
      // to end the connection.
      ASSERT_TRUE(pump_until([&] { return (a = c->answer(0ms)) != Client::kNoAnswer; }));
      EXPECT_EQ(a, Client::kClosed);
    }
    EXPECT_EQ(calls.size(), 1u);
  }
}

TEST_F(SingleInstancePlugin, LaterStartRunsOnItsOwnWhenTheRunningOneNeverAnswers) {
  // The lock is held and the socket takes connections, but nothing ever reads or answers them.
  auto held = os::InstanceLock::try_acquire(lock_path());
  ASSERT_TRUE(held);
  // A bound listener lets connects succeed without an accept, which gives the worst case for a
  // later start: it can send its message but hears nothing back. Held in an optional so that it
  // can be closed early.
  std::optional<os::UnixListener> listener(os::UnixListener::bind(socket_path()));
  FakeApp later;
  auto second = fw::single_instance_plugin([](fw::AppHandle&, const Strings&, const std::string&) {});
  std::atomic<bool> done{false};
  // initialize blocks while it waits for an answer, so it runs on its own thread and this one can
  // enforce the limit.
  std::thread starter([&] {
    second->initialize(later);
    done = true;
  });
  // Recorded and checked after the join instead of asserted here: leaving the test with the thread
  // still joinable would end the whole program.
  const bool returned = wait_until([&] { return done.load(); }, 60s);
  if (!returned) listener.reset();  // lets a start that waits for ever go, so the test can end
  starter.join();
  EXPECT_TRUE(returned) << "the later start still waits for an answer";
  EXPECT_FALSE(later.exit_code) << "ended though nobody handled its message";
}

TEST_F(SingleInstancePlugin, LaterStartHandsOverItsCommandLineAndEndsOnlyOnceHandled) {
  FakeApp running;
  auto first = start_running(running);

  FakeApp later;
  auto second = fw::single_instance_plugin([](fw::AppHandle&, const Strings&, const std::string&) {
    ADD_FAILURE() << "the later start's own callback ran";
  });
  // As before, 99 stands for not finished yet.
  std::atomic<std::size_t> returned_at_exit{99};
  // The running instance is served by this thread's main loop, so the later start has to wait on
  // another one; on the same thread the two would block each other.
  std::thread starter([&] {
    second->initialize(later);
    returned_at_exit = returned.load();
  });
  ASSERT_TRUE(pump_until([&] { return returned_at_exit != 99; }));
  starter.join();
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_EQ(returned_at_exit, 1u) << "ended before the running instance had handled its message";
  ASSERT_EQ(calls.size(), 1u);
  std::string expected;
  // /proc/self/cmdline ends each argument with a NUL, so the received arguments are joined the
  // same way. The later start was given no arguments by the test: it has to have read the real
  // command line itself.
  for (const std::string& a : calls[0].args) expected.append(a).push_back('\0');
  EXPECT_EQ(expected, read_cmdline()) << "element 0 first, every argument as the kernel holds it";
  EXPECT_EQ(calls[0].cwd, fs::current_path().string());
}

TEST_F(SingleInstancePlugin, StaleSocketFileIsReplacedByTheLockHolder) {
  // bind fails on a path that already exists, so the first start must clear the file away. Holding
  // the lock is what tells it that the file has no living owner.
  make_stale_socket(socket_path());
  FakeApp app;
  auto plugin = start_running(app);
  Client client(socket_path(), frame(1542, {"/d", "/opt/ostrel"}));
  auto answer = client.answer_later();
  ASSERT_TRUE(pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SingleInstancePlugin, LockHeldWithNobodyAnsweringMeansRunningOnOurOwn) {
  // Without a socket file the connect finds no path; with a stale one it is refused. The start has
  // to treat both as nobody answering.
  for (bool stale_socket : {false, true}) {
    auto held = os::InstanceLock::try_acquire(lock_path());
    ASSERT_TRUE(held);
    if (stale_socket) make_stale_socket(socket_path());
    FakeApp app;
    auto plugin = fw::single_instance_plugin([](fw::AppHandle&, const Strings&, const std::string&) {});
    plugin->initialize(app);
    EXPECT_FALSE(app.exit_code) << "stale socket " << stale_socket;
    // Going on alone must not take over the socket path, which belongs to whoever holds the lock.
    EXPECT_FALSE(os::connect_unix(socket_path())) << "the independent instance listens";
    plugin.reset();
    // Destroying an instance that did not get the lock must leave the real holder's lock alone.
    EXPECT_FALSE(os::InstanceLock::try_acquire(lock_path())) << "the other holder lost its lock";
    fs::remove(socket_path());
  }
}

TEST_F(SingleInstancePlugin, LaterStartTakesOverWhenTheRunningOneQuitsUnanswered) {
  // A running instance on its way out: it has the later start's connection, then quits without answering.
  std::optional<os::InstanceLock> held = os::InstanceLock::try_acquire(lock_path());
  std::optional<os::UnixListener> listener(os::UnixListener::bind(socket_path()));
  FakeApp later;
  auto second = fw::single_instance_plugin([](fw::AppHandle&, const Strings&, const std::string&) {});
  std::atomic<bool> done{false};
  std::thread starter([&] {
    second->initialize(later);
    done = true;
  });
  os::UniqueFd peer;
  // accept gives an empty descriptor until the later start has connected, so it is tried
  // repeatedly.
  ASSERT_TRUE(wait_until([&] { return bool(peer = listener->accept()); }));
  os::HandOffReader reader;
  // Waits for the whole message, so the hang-up that follows comes while the later start is
  // waiting for its answer and not while it is still sending.
  ASSERT_TRUE(wait_until([&] {
    char buf[4096];
    ssize_t n = ::recv(peer.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) reader.feed(buf, std::size_t(n));
    return reader.state() == os::HandOffReader::State::complete;
  }));
  // The connection goes first and the lock last, as in a shutdown. The later start may therefore
  // notice the hang-up while the lock is still held and must obtain it all the same.
  peer.reset();
  listener.reset();
  held.reset();
  ASSERT_TRUE(wait_until([&] { return done.load(); }));
  starter.join();
  EXPECT_FALSE(later.exit_code) << "ended though nobody handled its message";
  // The probe fails because the later start now holds the lock; `held` was released above.
  EXPECT_FALSE(os::InstanceLock::try_acquire(lock_path())) << "it did not become the running instance";
  EXPECT_TRUE(fs::exists(fs::symlink_status(socket_path())));
}

// ---------------------------------------------------------------------------------------------------
// on_second_instance, in the running instance

class SecondInstanceCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    here_.file("here.pdf");
    here_.file("UPPER.PDF");
    here_.file("notes.txt");
    there_.file("there.pdf");
  }
  TempDir here_{"ostrel-si-here"}, there_{"ostrel-si-there"};
};

TEST_F(SecondInstanceCallback, SendsThePdfPathsAsTypedThenPresentsTheWindow) {
  // The process stands in here_ while the callback is told there_, so a path that exists in just
  // one of them shows which folder is used for the lookup.
  ScopedCwd cwd(here_.path());
  const std::string upper = here_ / "UPPER.PDF";
  // `none` registers no PendingFiles at all, `waiting` leaves it holding start.pdf, and `drained`
  // empties it first, as when the page has already taken its files.
  enum class Queue { none, waiting, drained };
  // A path goes either into an open-files event or into the queue, not both: rows with a waiting
  // queue expect no emit, and the others expect an empty queue. Where no PDF path is left there is
  // no emit, but the window is still presented.
  struct Case {
    const char* what;
    Strings args;
    Queue queue;
    Strings log;     // what the application was asked, in order
    Strings queued;  // what the page finds in PendingFiles afterwards
  } cases[] = {
      {"paths as typed, duplicates kept", {"/opt/ostrel", "here.pdf", upper, "here.pdf"}, Queue::drained,
       {"emit open-files [\"here.pdf\",\"" + upper + "\",\"here.pdf\"]", "set_focus", "unminimize"}, {}},
      {"relative paths go by the running instance's folder", {"/opt/ostrel", "there.pdf", "./here.pdf"},
       Queue::drained, {"emit open-files [\"./here.pdf\"]", "set_focus", "unminimize"}, {}},
      {"no arguments", {"/opt/ostrel"}, Queue::drained, {"set_focus", "unminimize"}, {}},
      {"nothing handed over at all", {}, Queue::drained, {"set_focus", "unminimize"}, {}},
      {"only arguments that are no PDF paths", {"/opt/ostrel", "notes.txt", "missing.pdf", "--automation"},
       Queue::drained, {"set_focus", "unminimize"}, {}},
      {"the program path is never a path to open", {here_ / "here.pdf"}, Queue::drained,
       {"set_focus", "unminimize"}, {}},
      {"before the page took the queue: queued after the start's own", {"/opt/ostrel", "here.pdf", "here.pdf"},
       Queue::waiting, {"set_focus", "unminimize"}, {"start.pdf", "here.pdf", "here.pdf"}},
      {"no queue managed", {"/opt/ostrel", "here.pdf"}, Queue::none,
       {"emit open-files [\"here.pdf\"]", "set_focus", "unminimize"}, {}},
  };
  for (const Case& c : cases) {
    FakeApp app;
    app.window->minimized = true;
    if (c.queue != Queue::none) app.state().manage<ostrel::PendingFiles>(Strings{"start.pdf"});
    if (c.queue == Queue::drained) app.state().get<ostrel::PendingFiles>().drain();
    ostrel::on_second_instance(app, c.args, there_.path());
    EXPECT_EQ(app.log, c.log) << c.what;
    EXPECT_FALSE(app.window->minimized) << c.what;
    if (c.queue != Queue::none) {
      // A second drain reads what the callback added. In the drained rows it must be empty, since
      // the paths went out as an event.
      EXPECT_EQ(app.state().get<ostrel::PendingFiles>().drain(), c.queued) << c.what;
    }
  }
}

TEST_F(SecondInstanceCallback, GoesOnPastFailuresAndAMissingWindow) {
  ScopedCwd cwd(here_.path());
  FakeApp failing;
  failing.failing_emit = true;
  failing.window->failing = true;
  // Emitting, focusing and restoring are attempted one after the other whatever the previous one
  // reported. With a window that is missing altogether, the event alone is sent.
  ostrel::on_second_instance(failing, {"/opt/ostrel", "here.pdf"}, "");
  EXPECT_EQ(failing.log, (Strings{"emit open-files [\"here.pdf\"]", "set_focus", "unminimize"}));

  FakeApp windowless(false);
  ostrel::on_second_instance(windowless, {"/opt/ostrel", "here.pdf"}, "");
  EXPECT_EQ(windowless.log, (Strings{"emit open-files [\"here.pdf\"]"}));
}

// Draining closes the queue for good. The false result afterwards tells the caller that the paths
// were not kept and have to be delivered another way.
TEST(SingleInstancePendingFiles, TakesPathsOnlyUntilDrained) {
  ostrel::PendingFiles pending({"a.pdf"});
  EXPECT_TRUE(pending.add_if_not_drained({"b.pdf", "a.pdf"}));
  EXPECT_EQ(pending.drain(), (Strings{"a.pdf", "b.pdf", "a.pdf"}));
  EXPECT_FALSE(pending.add_if_not_drained({"c.pdf"}));
  EXPECT_TRUE(pending.drain().empty());
}

// ---------------------------------------------------------------------------------------------------
// Two real processes on a virtual display

const std::string kOstrel = OSTREL_TEST_BINARY_DIR "/src/ostrel";

// Runs the command through the shell and keeps its standard output. A failure gives the same "" as
// silence, so callers test the text and not an exit code.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool have(const char* program) {
  // `command -v` is part of the shell and prints nothing for a program that is not found.
  return !run_output(std::string("command -v ") + program + " 2>/dev/null").empty();
}

// A child in a process group of its own, killed with everything it started when it goes.
class Process {
 public:
  Process(const Strings& argv, const Strings& env, const std::string& cwd, const std::string& log) {
    // The pointer arrays are built before the fork, so the child need not build them. They point
    // into the caller's strings, which live until the constructor returns.
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    // Parent and child both call setpgid, so the group exists whichever runs first and a kill of
    // the group right after construction finds its target.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // Opened for appending, because several processes of one test share the log. The codes 126
      // and 127 below mark a child that failed before or at exec.
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execvpe(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  ~Process() { kill_all(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code, or nothing while it still runs.
  std::optional<int> poll() {
    // A child can be reaped just once, so the status is kept and repeated calls give the same
    // answer.
    if (status_) return status_;
    int st = 0;
    // Death by a signal is reported the shell's way, as 128 plus the signal: SIGKILL, 9, gives
    // 137.
    if (pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 30s) {
    wait_until([&] { return poll().has_value(); }, limit);
    return poll();
  }
  void kill_all() {
    // pid_ is -1 after the first call, so the destructor can follow an explicit kill_all without
    // signalling again.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    // The group is signalled even if its leader has already ended, since processes it started may
    // live on; the wait is needed only when the leader was not reaped before.
    if (!poll()) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The first descendant of `pid` running `exe`.
pid_t find_descendant(pid_t pid, const std::string& exe) {
  // Searches depth first through the kernel's lists of children. It is needed because the process
  // started by the fixture is dbus-run-session, with Ostrel somewhere below it.
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; f >> child;) {
    std::error_code ec;
    // The exe link holds a resolved path, so the wanted one is made canonical too. A child that
    // has gone meanwhile gives an empty path and does not match. The result is 0 when nothing is
    // found.
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == fs::canonical(exe)) return child;
    if (pid_t deeper = find_descendant(child, exe)) return deeper;
  }
  return 0;
}

// Xvfb with a window manager (so that windows can be minimized and restored), shared by a suite.
class Display {
 public:
  Display() {
    int pipe_fds[2];
    // An early return leaves name_ empty, which the suite's SetUp takes as a reason to skip.
    if (::pipe(pipe_fds) != 0) return;
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      ::setpgid(0, 0);
      ::close(pipe_fds[0]);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // Xvfb inherits the pipe's write end across exec and is told its number, on which it reports
      // the display it chose.
      std::string fd = std::to_string(pipe_fds[1]);
      // -displayfd: Xvfb picks a free display itself, so parallel suites never collide.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // Collects the digits up to the newline, waiting at most 15 seconds for each. With the
    // parent's write end closed, an Xvfb that cannot start gives end of file and an empty number.
    std::string number;
    char c;
    pollfd p{pipe_fds[0], POLLIN, 0};
    while (::poll(&p, 1, 15000) == 1 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(pipe_fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    // The display is usable once its socket file exists: "99" becomes the name ":99" and the file
    // X99.
    if (!wait_until([&] { return fs::exists("/tmp/.X11-unix/X" + number); })) name_.clear();
    if (!name_.empty() && have("openbox")) {
      wm_.emplace(Strings{"openbox", "--sm-disable"}, Strings{"DISPLAY=" + name_, "HOME=" + home_.path(),
                                                               "PATH=" + std::string(std::getenv("PATH"))},
                  home_.path(), home_ / "openbox.log");
      // A window manager announces itself through this root window property. Before that, a
      // request to minimize might have nobody to carry it out.
      wm_ready_ = wait_until([&] {
        return run_output("DISPLAY=" + name_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
               std::string::npos;
      });
    }
  }
  ~Display() {
    // The window manager is a client of the X server, so it is stopped first.
    wm_.reset();
    if (xvfb_ > 0) {
      ::kill(-xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }
  bool has_window_manager() const { return wm_ready_; }

  // The mapped windows titled "Ostrel".
  Strings windows() const {
    // Minimized windows are not counted, which is how the tests see that one was minimized and
    // restored. The anchors require the whole title to match.
    std::string out = run_output("DISPLAY=" + name_ + " xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null");
    Strings ids;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) ids.push_back(out.substr(at, end - at));
    return ids;
  }

 private:
  pid_t xvfb_ = -1;
  std::string name_;
  TempDir home_{"ostrel-si-wm"};
  std::optional<Process> wm_;
  bool wm_ready_ = false;
};

class SingleInstanceProcesses : public ::testing::Test {
 protected:
  // The display is static because the framework makes a new fixture object for each test, and
  // starting a server every time would be slow.
  static void SetUpTestSuite() { display_ = new Display(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (display_->name().empty()) GTEST_SKIP() << "no virtual display (Xvfb)";
    if (!have("dbus-run-session") || !have("xdotool")) GTEST_SKIP() << "needs dbus-run-session and xdotool";
    ASSERT_TRUE(fs::exists(kOstrel)) << kOstrel;
    fs::create_directory(base_ / "run");
    ::chmod((base_ / "run").c_str(), 0700);
    fs::create_directory(base_ / "home");
    fs::create_directory(base_ / "work");
    // Lies in the folder the processes are started in, so pdf_ and the relative "doc.pdf" name the
    // same file.
    pdf_ = (fs::path(base_ / "work") / "doc.pdf").string();
    std::ofstream(pdf_) << "%PDF-1.7\n";
  }
  void TearDown() override {
    // The processes are killed first, then the windows are given time to go, so that the next test
    // on the shared display starts its count from none.
    processes_.clear();
    if (display_ && !display_->name().empty()) wait_until([&] { return display_->windows().empty(); }, 10s);
  }

  std::string run_dir() const { return base_ / "run"; }
  std::string work_dir() const { return base_ / "work"; }

  Strings env() const {
    const std::string home = base_ / "home";
    // This list is the child's whole environment; nothing else is inherited. DISPLAY must stay
    // first, because start() removes the first entry for a run without a display.
    return {"DISPLAY=" + display_->name(),
            "XDG_RUNTIME_DIR=" + run_dir(),
            "HOME=" + home,
            "XDG_DATA_HOME=" + home + "/.local/share",
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "GDK_BACKEND=x11",
            "NO_AT_BRIDGE=1",
            "PATH=" + std::string(std::getenv("PATH"))};
  }

  Process& start(const Strings& args, bool with_display = true) {
    // A private session bus separates the run from the desktop's own. dbus-run-session passes on
    // the exit code of the program, so poll() shows Ostrel's.
    Strings argv = {"dbus-run-session", "--", kOstrel};
    argv.insert(argv.end(), args.begin(), args.end());
    Strings environment = env();
    if (!with_display) environment.erase(environment.begin());  // DISPLAY
    // Stored through unique_ptr, so a reference returned earlier stays valid when the vector
    // grows.
    processes_.push_back(std::make_unique<Process>(argv, environment, work_dir(), base_ / "ostrel.log"));
    return *processes_.back();
  }

  // A later start must end with 0 and never show a window of its own.
  void expect_hands_over(const Strings& args, const std::string& what) {
    Process& later = start(args);
    // Keeps the highest window count sampled until the later start ends. One belongs to the
    // running instance, so 2 would mean that the later start opened its own, even briefly.
    std::size_t most = 0;
    wait_until([&] {
      most = std::max(most, display_->windows().size());
      return later.poll().has_value();
    });
    EXPECT_EQ(later.poll(), 0) << what << "\n" << log();
    EXPECT_LE(most, 1u) << what << ": the later start showed a window";
  }

  std::string log() const {
    std::ifstream f(base_ / "ostrel.log");
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  static Display* display_;
  TempDir base_;
  std::string pdf_;
  std::vector<std::unique_ptr<Process>> processes_;
};

Display* SingleInstanceProcesses::display_ = nullptr;

TEST_F(SingleInstanceProcesses, LaterStartsEndAtOnceAndBringTheRunningWindowBack) {
  Process& running = start({});
  ASSERT_TRUE(wait_until([&] { return display_->windows().size() == 1; })) << log();
  // The window's id is remembered so that a restored window can be told from a newly opened one.
  const std::string window = display_->windows().front();

  struct Case {
    const char* what;
    Strings args;
  } cases[] = {
      {"a PDF path twice", {pdf_, "doc.pdf"}},
      {"no arguments", {}},
      {"only arguments that are no PDF paths", {"notes.txt", "missing.pdf"}},
  };
  for (const Case& c : cases) {
    // Without a window manager the hand-overs are still tested; just the minimizing is left out,
    // and the skip at the end says so.
    if (display_->has_window_manager()) {
      ASSERT_EQ(std::system(("DISPLAY=" + display_->name() + " xdotool windowminimize " + window).c_str()), 0);
      ASSERT_TRUE(wait_until([&] { return display_->windows().empty(); })) << c.what << ": not minimized";
    }
    expect_hands_over(c.args, c.what);
    EXPECT_TRUE(wait_until([&] { return display_->windows() == Strings{window}; })) << c.what << ": not restored";
  }
  EXPECT_FALSE(running.poll()) << log();
  if (!display_->has_window_manager()) GTEST_SKIP() << "no window manager: restoring a minimized window untested";
}

TEST_F(SingleInstanceProcesses, LaterStartSendsItsCommandLineAsTypedAndWaitsForTheAnswer) {
  // The test is the running instance here, reading the wire by hand.
  const std::string lock = run_dir() + "/" + kIdentifier + "-sim";
  int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Taken with a plain flock and not through InstanceLock, so the test also fixes the kind of lock
  // that the program respects.
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (run_dir() + "/" + kIdentifier + "-siw").c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  // The byte \xff must cross the wire unchanged: ill-formed text is replaced by the receiver when
  // it reads the message, not by the sender.
  const Strings args = {"doc.pdf", pdf_, "doc.pdf", "a|b.pdf", "", "with space.pdf", "ñ.pdf", "raw\xff.pdf", "--x"};
  Process& later = start(args);
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no connection\n" << log();
  int conn = ::accept(listener, nullptr, nullptr);
  std::string got;
  char buf[4096];
  auto whole = [&] {
    // The length cannot be read until the 8-byte header is in. Its bytes pass through unsigned
    // char, since a negative char would spread ones into the higher bits.
    if (got.size() < 8) return false;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t(static_cast<unsigned char>(got[4 + i])) << (8 * i);
    return got.size() >= 8 + length;
  };
  while (!whole()) {
    pollfd q{conn, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 30000), 1);
    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << "closed before the whole frame";
    got.append(buf, std::size_t(n));
  }
  // The folder comes first, in resolved form as the kernel reports it, then the program path as
  // element 0 of the command line.
  Strings fields = {fs::canonical(work_dir()).string(), kOstrel};
  fields.insert(fields.end(), args.begin(), args.end());
  EXPECT_EQ(got, frame(1542, fields));

  // It waits for the answer.
  std::this_thread::sleep_for(300ms);
  // The whole message has been received by now, so a later start that ended after sending, without
  // waiting, would be gone after the 300 ms.
  EXPECT_FALSE(later.poll()) << "ended before it was answered\n" << log();
  EXPECT_TRUE(display_->windows().empty());
  unsigned char handled = 1;
  ASSERT_EQ(::send(conn, &handled, 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(later.wait_exit(), 0) << log();
  EXPECT_TRUE(display_->windows().empty()) << "the later start showed a window";
  ::close(conn);
  ::close(listener);
  ::close(lock_fd);
}

TEST_F(SingleInstanceProcesses, LaterStartWithoutADisplayStillHandsOver) {
  Process& running = start({});
  ASSERT_TRUE(wait_until([&] { return display_->windows().size() == 1; })) << log();
  // Without a display the start can end with 0 only if it hands over before it tries to open one.
  Process& later = start({pdf_}, false);
  EXPECT_EQ(later.wait_exit(), 0) << log();
  EXPECT_FALSE(running.poll()) << log();
  // With nothing running, a start without a display still cannot start.
  running.kill_all();
  ASSERT_TRUE(wait_until([&] { return display_->windows().empty(); }));
  // The same command now ends with 101, which shows that the 0 above came from the hand-over.
  EXPECT_EQ(start({pdf_}, false).wait_exit(), 101) << log();
}

TEST_F(SingleInstanceProcesses, LaterStartGivesUpOnARunningInstanceThatNeverAnswers) {
  // A lock holder whose socket takes the connection but never reads or answers it.
  auto held = os::InstanceLock::try_acquire(run_dir() + "/" + kIdentifier + "-sim");
  ASSERT_TRUE(held);
  std::optional<os::UnixListener> listener(os::UnixListener::bind(run_dir() + "/" + kIdentifier + "-siw"));
  Process& later = start({pdf_});
  // Giving up shows as a window of its own. The result is stored first, so the listener can be
  // closed before the checks.
  const bool own_window = wait_until([&] { return display_->windows().size() == 1; }, 60s);
  listener.reset();  // lets a start that waits for ever go, so the test can end
  EXPECT_TRUE(own_window) << "the later start still waits for an answer\n" << log();
  EXPECT_FALSE(later.poll()) << log();
}

TEST_F(SingleInstanceProcesses, KilledInstanceLeavesNothingThatBlocksTheNextStart) {
  Process& first = start({});
  ASSERT_TRUE(wait_until([&] { return display_->windows().size() == 1; })) << log();
  // The program itself is killed and not the wrapper around it, so it has no chance to remove its
  // socket.
  pid_t ostrel = find_descendant(first.pid(), kOstrel);
  ASSERT_GT(ostrel, 0);
  ASSERT_EQ(::kill(ostrel, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return display_->windows().empty(); }));
  first.wait_exit();
  // Makes sure the test has its premise: without a leftover socket file, the next start would have
  // nothing to replace.
  EXPECT_TRUE(fs::exists(fs::symlink_status(run_dir() + "/" + kIdentifier + "-siw"))) << "no stale socket to replace";

  Process& next = start({pdf_});
  ASSERT_TRUE(wait_until([&] { return display_->windows().size() == 1; })) << log();
  EXPECT_FALSE(next.poll()) << "the next start did not become the running instance\n" << log();
  // A hand-over to the replacement proves that it took over the lock and the socket and did not
  // merely open a window on its own.
  expect_hands_over({pdf_}, "a start after the replacement");
  EXPECT_EQ(display_->windows().size(), 1u);
}

TEST_F(SingleInstanceProcesses, LockHeldWithoutAListenerLetsTheStartRunOnItsOwn) {
  auto held = os::InstanceLock::try_acquire(run_dir() + "/" + kIdentifier + "-sim");
  ASSERT_TRUE(held);
  Process& independent = start({pdf_});
  // With the lock held and no socket file there is nobody to hand over to, so a window is expected
  // although this start is not the holder.
  ASSERT_TRUE(wait_until([&] { return display_->windows().size() == 1; })) << log();
  EXPECT_FALSE(independent.poll()) << log();
}

TEST_F(SingleInstanceProcesses, TwoStartsAtOnceEndWithOneWindow) {
  Process& a = start({pdf_});
  Process& b = start({pdf_});
  // Either start may win the lock, so the test waits for whichever ends and sorts out the roles
  // afterwards.
  ASSERT_TRUE(wait_until([&] { return a.poll().has_value() || b.poll().has_value(); })) << log();
  Process& ended = a.poll() ? a : b;
  // If both had ended, `a` counts as the ended one and `b` as the running one, and the check on
  // `running` below fails.
  Process& running = a.poll() ? b : a;
  EXPECT_EQ(ended.poll(), 0) << log();
  ASSERT_TRUE(wait_until([&] { return display_->windows().size() == 1; })) << log();
  // Leaves time for a second window to open or for the remaining process to end, either of which
  // the last two checks would catch.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(running.poll()) << log();
  EXPECT_EQ(display_->windows().size(), 1u);
}

}  // namespace
