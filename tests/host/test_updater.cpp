// The update plugin as the page reaches it, against a real HTTPS feed on 127.0.0.1 (a test CA that
// reaches libcurl through SSL_CERT_FILE), real packages made with tar and signed with keys made by
// `minisign -G`, and a real installed executable in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/app_description.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/https_client.hpp"
#include "framework/plugins/minisign.hpp"
#include "framework/plugins/update_feed.hpp"
#include "framework/plugins/update_install.hpp"

namespace fs = std::filesystem;
namespace fw = ostrel::fw;
namespace update = ostrel::fw::update;
using fw::CommandResult;
using fw::Json;

namespace {

// The bytes come back unchanged. A file that cannot be opened gives an empty string and no error,
// so callers compare with the content they expect.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// An existing file is replaced as a whole. The stream closes when the function returns, so the
// data is there for the server or for the next command to read.
void write_file(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << data;
}

// Makes one shell word of a path that may hold spaces. The text must not contain a single quote
// itself, because that would end the word early.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The parentheses make the redirection cover every command of a line such as "a && b". A failed
// ASSERT leaves only this helper: the failure is recorded and the caller carries on.
void sh(const std::string& command) {
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// The whole file is encoded, comment lines included, which is the form in which the settings hold
// the key and the feed holds the signature. -w0 keeps the result on one line.
std::string base64_of(const fs::path& p) {
  std::string out;
  FILE* f = popen(("base64 -w0 " + quote(p)).c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

// A program as the updater meets it: it answers "--version" with `version` and otherwise does its work.
std::string program(const std::string& version, const std::string& rest = "") {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo " + version + "; exit 0; fi\necho new build\n" + rest;
}

// The entries are sorted because a directory is listed in no fixed order. Names that begin with a
// dot are included, so temporary files of an install show up, while subfolders appear by name
// without being entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The part of the running application the plugin uses: context, worker threads and a main queue that
// the test drains, and the page callback that collects the download events.
class FakeApp final : public fw::AppHandle {
 public:
  explicit FakeApp(fw::Context context) : context_(std::move(context)) {}
  // Workers may still post work while they are being joined. The queue, mutex and condition
  // variable outlive this body, so that works, but what is posted then never runs. A thread left
  // unjoined would end the process when the vector is destroyed.
  ~FakeApp() override {
    for (auto& t : workers_) t.join();
  }
  bool emit(std::string_view, const Json&) override { return true; }
  bool emit_to(std::string_view, std::string_view, const Json&) override { return true; }
  fw::WindowHandle* get_window(std::string_view) override { return nullptr; }
  fw::StateRegistry& state() override { return state_; }
  const fw::Context& context() const override { return context_; }
  // The tests pass 7 as "onEvent" and "main" as the window, so both must come back unchanged. The
  // list of events has no lock of its own and is read after the command has answered.
  void run_page_callback(const std::string& window, int callback, const Json& payload) override {
    EXPECT_EQ(window, "main");
    EXPECT_EQ(callback, 7);
    events.push_back(payload);
  }
  // Workers call this while the test thread waits in pump_until, so the queue is changed under the
  // mutex and the waiting thread is woken.
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void spawn(std::function<void()> fn) override { workers_.emplace_back(std::move(fn)); }
  void exit(int) override {}
  void restart() override { restart_with({}); }
  // The arguments are stored before the throw, so they are set after a failed restart too. On
  // success the function simply returns, and the test can go on to look at them.
  void restart_with(const std::vector<std::string>& arguments) override {
    restarted_with = arguments;
    if (fail_restart) throw std::runtime_error("exec failed");
  }

  // Runs posted work on this (the "main") thread until `done` holds or the time is up.
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    // The end is fixed once, so the limit covers the whole wait and does not start again with each
    // piece of work.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        // With the predicate, a wake-up without work goes back to waiting. False therefore means
        // that the queue was still empty when the time ran out.
        if (!cv_.wait_until(lock, end, [&] { return !main_queue_.empty(); })) return false;
        fn = std::move(main_queue_.front());
        main_queue_.pop_front();
      }
      // The lock is released before the work runs. Work that posts more work would otherwise lock
      // the same mutex twice on one thread.
      fn();
    }
    return true;
  }

  std::vector<Json> events;
  // No value means that no restart was asked for, which is different from a restart with an empty
  // argument list.
  std::optional<std::vector<std::string>> restarted_with;
  bool fail_restart = false;

 private:
  fw::Context context_;
  fw::StateRegistry state_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> main_queue_;
};

// The feed server, CA and keys, shared by the tests of one process.
struct Feed {
  fs::path dir;
  // It stays -1 until the fork, and SetUpTestSuite can return before that. TearDownTestSuite
  // therefore tests for a positive number first: kill with -1 would signal every process the user
  // may signal.
  pid_t server = -1;
  int port = 0;
  std::string pubkey;  // Base64 of the test key's public-key file

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};
// Set in SetUpTestSuite and deleted in TearDownTestSuite, so it may be used only between the two.
Feed* feed = nullptr;

// This is the path of kEndpoint with its three placeholders filled in as linux, x86_64 and 0.1.6.
// A route stored under it is found only if the plugin fills them in the same way.
const char* kFeedPath = "/api/v1/updates/linux/x86_64/0.1.6";
const char* kEndpoint = "/api/v1/updates/{{target}}/{{arch}}/{{current_version}}";

// The server, its CA and two key pairs are made once for the suite, while each test gets its own
// install folder. A typical test makes and signs a package, writes the routes the server is to
// answer with, and drives the plugin through a FakeApp, whose queue it drains until the answer
// comes. It then compares the files in the install folder with what SetUp put there.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    feed = new Feed;
    char tmpl[] = "/tmp/ostrel-updater-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    feed->dir = tmpl;
    // Readable by others: one case installs as an unprivileged user.
    ::chmod(tmpl, 0755);
    // -W makes keys without a password, so that later signing never stops to ask for one. The
    // application under test is given the first key. The second one makes signatures that are well
    // formed but come from the wrong signer.
    sh("cd " + quote(feed->dir) + " && minisign -G -W -p key.pub -s key.sec && minisign -G -W -p other.pub -s other.sec");
    feed->pubkey = base64_of(feed->dir / "key.pub");

    // The server chooses its port and reports it on standard output, so the parent reads the port
    // from this pipe. It also waits there until the server has started.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    feed->server = fork();
    if (feed->server == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string script = std::string(OSTREL_SOURCE_DIR) + "/tests/e2e/update-feed-server.mjs";
      execlp("node", "node", script.c_str(), feed->dir.c_str(), nullptr);
      // Reached only if node could not be started. _exit skips the exit handlers and buffered
      // output copied from the parent, and the pipe then closes without a port line.
      _exit(127);
    }
    // The parent gives up its own writing end. While it held that open, the read below would never
    // see the end of the pipe, and a server that failed to start would hang the suite.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // Searching backwards from position 0 can match only at the start of the line. For "port 4433"
    // the number is what follows the first five characters.
    ASSERT_EQ(line.rfind("port ", 0), 0u) << "the feed server did not start: " << line;
    feed->port = std::stoi(line.substr(5));
    const std::string ca = (feed->dir / "ca.pem").string();
    // The environment is shared by the whole process, so a test that points these two variables
    // elsewhere has to set them back for the tests after it.
    setenv("SSL_CERT_FILE", ca.c_str(), 1);
    setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
  }

  static void TearDownTestSuite() {
    if (feed->server > 0) {
      kill(feed->server, SIGTERM);
      // The server is waited for, so that it has ended before its folder is removed.
      waitpid(feed->server, nullptr, 0);
    }
    fs::remove_all(feed->dir);
    delete feed;
    feed = nullptr;
  }

  // Tests with a table of cases call this again for each row, and the rising number gives every
  // call a new folder: app-1, app-2 and so on. The number is also written into the old files, so a
  // file from an earlier case cannot pass for one of this case. The folders go when the suite
  // ends.
  void SetUp() override {
    app_dir_ = feed->dir / ("app-" + std::to_string(++cases_));
    fs::create_directories(app_dir_);
    installed_ = app_dir_ / "ostrel";
    write_file(installed_, "#!/bin/sh\necho old build " + std::to_string(cases_) + "\n");
    fs::permissions(installed_, fs::perms(0755));
    old_bytes_ = read_file(installed_);
    // The programs that come with the executable, where the host looks for them.
    certs_ = app_dir_ / "ostrel-list-certs";
    write_file(certs_, "old lister " + std::to_string(cases_));
    fs::permissions(certs_, fs::perms(0755));
    fs::create_directories(app_dir_ / "web-extensions");
    // The module lies one level down, so an install has to write into two folders, and both are
    // checked for leftovers.
    module_ = app_dir_ / "web-extensions" / "libostrel-bytes-bridge.so";
    write_file(module_, "old module " + std::to_string(cases_));
    fs::permissions(module_, fs::perms(0644));
  }

  // The table is replaced as a whole: routes set by an earlier call no longer exist after this
  // one.
  void routes(const Json& r) { write_file(feed->dir / "routes.json", r.dump()); }

  // A package holding `files` (name → content) as tar makes it; `tar_flags` changes how.
  fs::path make_package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& tar_flags = "") {
    // The source folder stays after packing and is named after the package, so each name should
    // stand for one set of files. One test packs "src-ok" a second time.
    const fs::path src = feed->dir / ("src-" + name);
    fs::create_directories(src);
    std::string members;
    for (auto& [file, content] : files) {
      write_file(src / file, content);
      // Every member is stored with mode 0755, whatever mode the installed file has. The test of
      // the companions depends on that difference.
      fs::permissions(src / file, fs::perms(0755));
      members += " " + quote(file);
    }
    const fs::path pkg = feed->dir / (name + ".tar.gz");
    // -C makes the members plain names such as "ostrel", without the temporary path in front of
    // them.
    sh("tar -czf " + quote(pkg) + " " + tar_flags + " -C " + quote(src) + members);
    return pkg;
  }

  // Base64 of the package's minisign signature, made with the named key.
  std::string sign(const fs::path& pkg, const std::string& key = "key", const std::string& flags = "") {
    // The signature file lies beside the package under a fixed name, so signing the same package
    // again replaces it. Code that needs the file itself has to read it before the next signing,
    // while the returned text is not affected.
    const fs::path sig = pkg.string() + ".minisig";
    sh("minisign -S " + flags + " -s " + quote(feed->dir / (key + ".sec")) + " -m " + quote(pkg) + " -x " + quote(sig) +
       " -t 'ostrel test package'");
    return base64_of(sig);
  }

  static Json release(const std::string& version, const std::string& url, const std::string& signature) {
    return Json{{"version", version},
                {"notes", "Faster and safer"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  }

  // The application's real settings are the base, which is where the running version 0.1.6 comes
  // from. Only the feed address and the key are replaced by those of the test server.
  fw::Context context(const std::string& endpoint) const {
    fw::Context c;
    c.config = ostrel::app_config();
    c.package = ostrel::package_info();
    c.config.plugins["updater"] = Json{{"endpoints", Json::array({endpoint})}, {"pubkey", feed->pubkey}};
    return c;
  }

  // Runs one command of a fresh plugin on `app` and waits for its answer.
  CommandResult call(fw::Plugin& plugin, FakeApp& app, const std::string& command, Json args = Json::object()) {
    fw::Invoke inv;
    inv.command = "plugin:updater|" + command;
    inv.args = std::move(args);
    inv.app = &app;
    inv.window_label = "main";
    std::optional<CommandResult> out;
    // The return value says only that the plugin took the command. The answer comes through the
    // callback, possibly as work posted to the main queue, so the queue is drained until it is
    // there.
    EXPECT_TRUE(plugin.handle(command, inv, [&](CommandResult r) { out = std::move(r); }));
    if (!app.pump_until([&] { return out.has_value(); }, std::chrono::seconds(60))) {
      ADD_FAILURE() << command << " did not answer";
      return CommandResult::error("no answer");
    }
    return std::move(*out);
  }

  // Offers `pkg` with `signature` through the feed, checks, then downloads and installs it.
  CommandResult offer_and_install(FakeApp& app, const Json& package_route, const std::string& signature) {
    // Feed and package are served from one table, since a second call to routes would drop the
    // first.
    routes({{kFeedPath, {{"json", release("0.1.7", feed->url("/pkg"), signature)}}}, {"/pkg", package_route}});
    auto plugin = fw::updater_plugin({installed_.string()});
    plugin->initialize(app);
    // The check comes first and on the same plugin, because the install takes the offer it found.
    // Without one it is refused, as InstallWithoutAnOfferIsRefused shows.
    CommandResult checked = call(*plugin, app, "check");
    EXPECT_FALSE(checked.is_error()) << checked.error_text();
    return call(*plugin, app, "download_and_install", {{"onEvent", 7}});
  }

  // Compares with the files of the latest SetUp, because the case number is part of their content.
  // It looks at the bytes of all three files, at the names in both folders, and at whether the
  // executable can still be started.
  void expect_untouched() {
    EXPECT_EQ(read_file(installed_), old_bytes_);
    EXPECT_EQ(read_file(certs_), "old lister " + std::to_string(cases_));
    EXPECT_EQ(read_file(module_), "old module " + std::to_string(cases_));
    expect_no_leftovers();
    EXPECT_EQ(fs::status(installed_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }

  void expect_no_leftovers() {
    EXPECT_EQ(names_in(app_dir_), (std::vector<std::string>{"ostrel", "ostrel-list-certs", "web-extensions"}))
        << "the install folder keeps no half-written file";
    EXPECT_EQ(names_in(app_dir_ / "web-extensions"), std::vector<std::string>{"libostrel-bytes-bridge.so"});
  }

  // The update offered as `version` (running 0.1.6), installed without the plugin, with `limits`.
  std::string install_directly(const Json& route, const std::string& signature, const update::HttpsLimits& limits,
                               const std::string& version = "0.1.7") {
    routes({{"/pkg", route}});
    update::UpdateOffer offer;
    offer.version = version;
    offer.current_version = "0.1.6";
    offer.url = feed->url("/pkg");
    offer.signature = signature;
    // Failure comes back as the text of the exception and success as the word "installed", so a
    // test can search one string for either.
    try {
      update::download_and_install(offer, update::parse_public_key(feed->pubkey), installed_.string(), "ostrel", {},
                                   limits, nullptr);
      return "installed";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // gtest makes a new fixture object for each test. A plain member would start again at 0 and give
  // every test the folder app-1.
  static inline int cases_ = 0;
  fs::path app_dir_, installed_, certs_, module_;
  std::string old_bytes_;
};

TEST_F(UpdaterTest, CheckAnswersWhatTheFeedOffers) {
  // This text was not made by minisign, and the newer versions below are still offered: the check
  // does not verify signatures, which is left to the install.
  const std::string sig = "c2lnbmF0dXJl";
  // A feed with packages for another platform only is expected to give an error and not the answer
  // "no update".
  Json no_linux = release("0.1.7", feed->url("/pkg"), sig);
  no_linux["platforms"] = {{"windows-x86_64", {{"url", feed->url("/pkg")}, {"signature", sig}}}};
  // The order is that of semantic versions. A pre-release comes before its release, so 0.1.6-rc.1
  // is no update for 0.1.6. In 1.0.0-beta.2 the major number decides, so it counts as newer
  // although it is a pre-release.
  struct Case {
    const char* name;
    Json route;
    const char* expect_version;  // null: no update
    const char* expect_error;    // null: no error
  } cases[] = {
      {"no content", {{"status", 204}}, nullptr, nullptr},
      {"older", {{"json", release("0.1.5", feed->url("/pkg"), sig)}}, nullptr, nullptr},
      {"same", {{"json", release("0.1.6", feed->url("/pkg"), sig)}}, nullptr, nullptr},
      {"release before its pre-release", {{"json", release("0.1.6-rc.1", feed->url("/pkg"), sig)}}, nullptr, nullptr},
      {"newer", {{"json", release("0.1.7", feed->url("/pkg"), sig)}}, "0.1.7", nullptr},
      {"newer major", {{"json", release("1.0.0-beta.2", feed->url("/pkg"), sig)}}, "1.0.0-beta.2", nullptr},
      {"bad JSON", {{"text", "{\"version\": "}}, nullptr, "valid JSON"},
      {"no version", {{"json", {{"platforms", Json::object()}}}}, nullptr, "no \"version\""},
      {"not semver", {{"json", release("v0.2", feed->url("/pkg"), sig)}}, nullptr, "not a semantic version"},
      {"no linux entry", {{"json", no_linux}}, nullptr, "no package for linux-x86_64"},
      {"plain http package", {{"json", release("0.1.7", "http://127.0.0.1/pkg", sig)}}, nullptr, "HTTPS only"},
      {"server error", {{"status", 500}, {"text", "oops"}}, nullptr, "HTTP status 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routes({{kFeedPath, c.route}});
    FakeApp app(context(feed->url(kEndpoint)));
    auto plugin = fw::updater_plugin({installed_.string()});
    plugin->initialize(app);
    CommandResult r = call(*plugin, app, "check");
    if (c.expect_error) {
      ASSERT_TRUE(r.is_error());
      EXPECT_NE(r.error_text().find(c.expect_error), std::string::npos) << r.error_text();
      // Rows that expect an error also have no expected version, so they must not reach the test
      // for "no update" below.
      continue;
    }
    ASSERT_FALSE(r.is_error()) << r.error_text();
    if (!c.expect_version) {
      // Having no update is a success whose value is null, which the page can tell apart from a
      // failed check.
      EXPECT_TRUE(r.value().is_null()) << r.value().dump();
      continue;
    }
    // The whole object is compared, so a further field would fail the test. The package address
    // and the signature are not handed to the page.
    EXPECT_EQ(r.value(), (Json{{"version", c.expect_version},
                               {"currentVersion", "0.1.6"},
                               {"date", "2026-12-01T10:00:00Z"},
                               {"body", "Faster and safer"}}));
  }
}

TEST_F(UpdaterTest, CheckRefusesPlainHttpAndUnverifiedServers) {
  // The route answers "no content". A check that got through would be a success with null, so an
  // error proves that the connection was refused.
  routes({{kFeedPath, {{"status", 204}}}});
  struct Case {
    const char* name;
    std::string endpoint;
    const char* ca;  // the CA bundle libcurl is told about
    const char* expect;
  } cases[] = {
      {"plain http", "http://127.0.0.1:" + std::to_string(feed->port) + kEndpoint, nullptr, "HTTPS only"},
      {"certificate of an unknown CA", feed->url(kEndpoint), "/etc/ssl/certs/ca-certificates.crt", "could not be reached"},
  };
  const std::string test_ca = (feed->dir / "ca.pem").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ca) {
      setenv("SSL_CERT_FILE", c.ca, 1);
      setenv("CURL_CA_BUNDLE", c.ca, 1);
    }
    FakeApp app(context(c.endpoint));
    auto plugin = fw::updater_plugin({installed_.string()});
    plugin->initialize(app);
    CommandResult r = call(*plugin, app, "check");
    // The test CA is restored before the first ASSERT, which could leave the test and let every
    // later one fail on its certificate.
    setenv("SSL_CERT_FILE", test_ca.c_str(), 1);
    setenv("CURL_CA_BUNDLE", test_ca.c_str(), 1);
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error_text().find(c.expect), std::string::npos) << r.error_text();
  }
}

TEST_F(UpdaterTest, GivesUpOnASilentServer) {
  routes({{"/silent", {{"silent", true}}}});
  const auto start = std::chrono::steady_clock::now();
  try {
    // Both limits of 2 lie far below the ten seconds allowed at the end. The message shows that
    // time ran out, and the measured time shows that these limits were the ones used.
    update::https_get_text(feed->url("/silent"), {2, 2, 1}, 1024);
    ADD_FAILURE() << "a silent server answered";
  } catch (const update::HttpsError& e) {
    EXPECT_NE(std::string(e.what()).find("no answer in time"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(UpdaterTest, ClosingDuringACheckDoesNotWaitForTheServer) {
  routes({{kFeedPath, {{"silent", true}}}});
  // Started outside the block, so the time for destroying the application and joining its worker
  // counts as well.
  const auto start = std::chrono::steady_clock::now();
  {
    FakeApp app(context(feed->url(kEndpoint)));
    auto plugin = fw::updater_plugin({installed_.string()});
    plugin->initialize(app);
    fw::Invoke inv;
    inv.command = "plugin:updater|check";
    inv.app = &app;
    inv.window_label = "main";
    EXPECT_TRUE(plugin->handle("check", inv, [](CommandResult) {}));
    // Gives the worker time to send its request, so that the plugin is closed while the worker is
    // waiting for the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Destroying the plugin has to make the waiting request give up. Otherwise the join in the
    // FakeApp destructor would last until the request's own time limit.
    plugin.reset();
  }  // the app joins its worker here
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UpdaterTest, InstallsASignedPackageAndReportsTheDownload) {
  // A body large enough to arrive in several pieces.
  std::string body = program("0.1.7");
  // The varying numbers keep gzip from shrinking the text to almost nothing. The added lines are
  // shell comments, so the program still answers its version.
  for (int i = 0; body.size() < 3'000'000; ++i) body += "# filler " + std::to_string(i * 7919) + "\n";
  const fs::path pkg = make_package("good", {{"ostrel", body}, {"README", "notes"}});
  const std::uintmax_t size = fs::file_size(pkg);
  // -l makes minisign sign the file itself, where by default it signs a hash of it. Both forms
  // have to be accepted.
  struct Case {
    const char* name;
    const char* sign_flags;
    Json route;
  } cases[] = {
      {"prehashed signature, announced size", "", {{"file", "good.tar.gz"}}},
      {"plain signature, chunked", "-l", {{"file", "good.tar.gz"}, {"chunked", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an old executable. Without this the second row would find the new one
    // already installed and could pass without replacing anything.
    SetUp();
    FakeApp app(context(feed->url(kEndpoint)));
    CommandResult r = offer_and_install(app, c.route, sign(pkg, "key", c.sign_flags));
    ASSERT_FALSE(r.is_error()) << r.error_text();
    EXPECT_EQ(read_file(installed_), body);
    EXPECT_EQ(fs::status(installed_).permissions(), fs::perms(0755));
    // What the package does not carry stays as it was; the old executable's second name is kept until
    // the restart, which is what the next start sweeps.
    EXPECT_EQ(read_file(certs_), "old lister " + std::to_string(cases_));
    EXPECT_EQ(read_file(module_), "old module " + std::to_string(cases_));
    // The four are the executable, the certificate lister, the module folder and the second name
    // of the old executable. A README copied out of the package would make five.
    EXPECT_EQ(names_in(app_dir_).size(), 4u);

    ASSERT_GE(app.events.size(), 2u);
    EXPECT_EQ(app.events.front()["event"], "Started");
    const Json& started = app.events.front()["data"];
    // A chunked answer announces no length, so the field has to be missing and not zero or null.
    if (c.route.contains("chunked")) {
      EXPECT_FALSE(started.contains("contentLength")) << started.dump();
    } else {
      EXPECT_EQ(started.value("contentLength", Json()), size);
    }
    std::uintmax_t received = 0;
    // The first and last events are left out, being "Started" and "Finished". At least two events
    // are needed, which was asserted above.
    for (std::size_t i = 1; i + 1 < app.events.size(); ++i) {
      EXPECT_EQ(app.events[i]["event"], "Progress");
      received += app.events[i]["data"]["chunkLength"].get<std::uintmax_t>();
    }
    // The pieces add up to the size of the compressed package, not to that of the executable
    // inside.
    EXPECT_EQ(received, size);
    EXPECT_EQ(app.events.back(), (Json{{"event", "Finished"}}));
  }
}

TEST_F(UpdaterTest, NoBadPackageIsInstalled) {
  const std::string exe = program("0.1.7", std::string(200'000, 'x'));
  const fs::path good = make_package("ok", {{"ostrel", exe}});
  const std::string good_sig = sign(good);
  const fs::path tampered = feed->dir / "tampered.tar.gz";
  {
    std::string bytes = read_file(good);
    // One bit in the middle is turned and the length stays the same, so neither the size nor the
    // name gives the change away.
    bytes[bytes.size() / 2] ^= 0x20;
    write_file(tampered, bytes);
  }
  // The trusted comment changed after signing: the global signature no longer holds.
  std::string altered_sig;
  {
    // Read here, before the table below signs the same package with the other key and so
    // overwrites this file.
    std::string text = read_file(good.string() + ".minisig");
    text.replace(text.find("ostrel test package"), 6, "OSTREL");
    write_file(feed->dir / "altered.minisig", text);
    altered_sig = base64_of(feed->dir / "altered.minisig");
  }
  const fs::path no_exe = make_package("noexe", {{"ostrel-helper", exe}});
  // The transform stores the member as "../ostrel", and -P keeps tar from removing the leading
  // dots. Its signature is valid, so only the check of member names can refuse it.
  const fs::path escaping = make_package("escape", {{"ostrel", exe}}, "-P --transform='s,^ostrel,../ostrel,'");
  const fs::path not_gzip = feed->dir / "plain.tar.gz";
  write_file(not_gzip, "this is no archive at all");
  // This package and those after it get valid signatures in the table, so they pass the signature
  // check and reach the later check that each of them is meant for.
  const fs::path not_a_program = make_package("text", {{"ostrel", "this is not a program\n"}});
  const fs::path failing = make_package("failing", {{"ostrel", "#!/bin/sh\nexit 3\n"}});
  const fs::path older = make_package("older", {{"ostrel", program("0.1.5")}});
  const fs::path same = make_package("same", {{"ostrel", program("0.1.6")}});
  const fs::path empty = make_package("empty", {{"ostrel", ""}});
  const fs::path plain_tar = feed->dir / "plain.tar";
  sh("tar -cf " + quote(plain_tar) + " -C " + quote(feed->dir / "src-ok") + " ostrel");
  const auto size = static_cast<long>(fs::file_size(good));

  // The fetched field is false for the row that must be refused before any download. For the other
  // rows it makes no claim about whether something was downloaded.
  struct Case {
    const char* name;
    Json route;
    std::string signature;
    const char* expect;
    bool fetched = true;
  } cases[] = {
      {"tampered package", {{"file", "tampered.tar.gz"}}, good_sig, "does not match its content"},
      {"another key's signature, never downloaded", {{"file", "ok.tar.gz"}}, sign(good, "other"),
       "not with Ostrel's update key", false},
      {"a text file for a program", {{"file", "text.tar.gz"}}, sign(not_a_program), "does not start on this machine"},
      {"a program that fails at once", {{"file", "failing.tar.gz"}}, sign(failing), "ended with exit code 3"},
      {"a signed older build offered as newer", {{"file", "older.tar.gz"}}, sign(older),
       "holds version \"0.1.5\", not the offered 0.1.7"},
      {"the running build offered as newer", {{"file", "same.tar.gz"}}, sign(same),
       "holds version \"0.1.6\", not the offered 0.1.7"},
      {"an empty executable", {{"file", "empty.tar.gz"}}, sign(empty), "is empty"},
      {"a tar archive without gzip", {{"file", "plain.tar"}}, sign(plain_tar), "not gzip-compressed"},
      {"altered trusted comment", {{"file", "ok.tar.gz"}}, altered_sig, "trusted comment"},
      {"signature of another file", {{"file", "noexe.tar.gz"}}, good_sig, "does not match its content"},
      {"connection dropped", {{"file", "ok.tar.gz"}, {"dropAfter", size / 2}}, good_sig, "broke off"},
      {"chunked, connection dropped", {{"file", "ok.tar.gz"}, {"dropAfter", size / 2}, {"chunked", true}}, good_sig,
       "broke off"},
      {"package missing", {{"status", 404}}, good_sig, "HTTP status 404"},
      {"no executable inside", {{"file", "noexe.tar.gz"}}, sign(no_exe), "holds no \"ostrel\""},
      {"path leaving the folder", {{"file", "escape.tar.gz"}}, sign(escaping), "outside the install folder"},
      {"not an archive", {{"file", "plain.tar.gz"}}, sign(not_gzip), "gzip"},
      {"signature garbage", {{"file", "ok.tar.gz"}}, "bm90IGEgc2lnbmF0dXJl", "not a minisign signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh folder, so files left behind by one failed install cannot be blamed on
    // the next.
    SetUp();
    FakeApp app(context(feed->url(kEndpoint)));
    CommandResult r = offer_and_install(app, c.route, c.signature);
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error_text().find(c.expect), std::string::npos) << r.error_text();
    EXPECT_EQ(r.error_text().rfind("The update to 0.1.7 failed: ", 0), 0u) << r.error_text();
    // Without a download there is not even a "Started" event. The wrong key has to be recognised
    // from the signature alone.
    if (!c.fetched) {
      EXPECT_TRUE(app.events.empty()) << "the package was downloaded";
    }
    expect_untouched();
  }
}

TEST_F(UpdaterTest, InstallWithoutAnOfferIsRefused) {
  FakeApp app(context(feed->url(kEndpoint)));
  auto plugin = fw::updater_plugin({installed_.string()});
  plugin->initialize(app);
  CommandResult r = call(*plugin, app, "download_and_install", {{"onEvent", 7}});
  ASSERT_TRUE(r.is_error());
  EXPECT_NE(r.error_text().find("no update to install"), std::string::npos) << r.error_text();
  expect_untouched();
}

TEST_F(UpdaterTest, UnwritableInstallFolderFailsBeforeTheDownload) {
  const fs::path pkg = make_package("fine", {{"ostrel", program("0.1.7")}});
  update::UpdateOffer offer;
  offer.version = "0.1.7";
  offer.current_version = "0.1.6";
  offer.url = feed->url("/pkg");
  offer.signature = sign(pkg);
  routes({{"/pkg", {{"file", "fine.tar.gz"}}}});
  const update::PublicKey key = update::parse_public_key(feed->pubkey);
  // Set from the callback for the start of a download. If the attempt runs in a child process,
  // only the child's copy changes, so the child reports it as part of its text.
  bool downloaded = false;
  update::DownloadEvents events;
  events.started = [&](auto) { downloaded = true; };

  auto attempt = [&]() -> std::string {
    try {
      update::download_and_install(offer, key, installed_.string(), "ostrel", events, {5, 10, 5}, nullptr);
      return "installed";
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  std::string outcome;
  if (geteuid() != 0) {
    // Without write permission no new file can be created in the folder. The permission is given
    // back at once, so that the folder can be removed at the end of the suite.
    fs::permissions(app_dir_, fs::perms(0555));
    outcome = attempt();
    fs::permissions(app_dir_, fs::perms(0755));
  } else {
    // Root writes anywhere: the attempt runs in a child that has become an unprivileged user.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      // The group is changed first, because a process that is no longer root may not change it. If
      // either call fails, the text sent lacks the expected message and the test fails.
      std::string r = (setgid(65534) == 0 && setuid(65534) == 0) ? attempt() : "cannot drop privileges";
      if (downloaded) r += " (after a download)";
      (void)!write(out[1], r.data(), r.size());
      // The child must not return into the test: it would run the rest of it and then the suite's
      // teardown, which stops the shared server.
      _exit(0);
    }
    // Only when the parent's writing end is closed does the loop below see the end of the child's
    // text.
    close(out[1]);
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) outcome.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
  }
  EXPECT_NE(outcome.find("cannot take the new files"), std::string::npos) << outcome;
  EXPECT_EQ(outcome.find("after a download"), std::string::npos) << outcome;
  EXPECT_FALSE(downloaded);
  expect_untouched();
}

// A ustar header for `name` whose size field holds `size_field` as it stands, with a right checksum.
std::string tar_header(const std::string& name, const std::string& size_field) {
  // Every replacement below has exactly the length of its field. A shorter or longer one would
  // change the length of the string and shift all the fields behind it, so size_field has to be 12
  // bytes long.
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  // The length of 8 takes in the zero byte that ends the literal, which fills the field exactly.
  h.replace(100, 8, std::string("0000755", 8));
  h.replace(108, 8, std::string("0000000", 8));
  h.replace(116, 8, std::string("0000000", 8));
  h.replace(124, 12, size_field);
  h.replace(136, 12, std::string("00000000000", 12));
  h[156] = '0';
  // The literal is split after \0 because the digits that follow would otherwise be read as part
  // of the octal escape.
  h.replace(257, 8, std::string("ustar\0" "00", 8));
  // The checksum is defined with its own field taken as eight spaces, so they go in before the sum
  // and the digits replace them afterwards.
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  // The bytes are added as unsigned values: 0xff in a size field counts as 255, where a signed
  // char would give -1 and a wrong sum.
  for (unsigned char c : h) sum += c;
  char digits[8];
  // The sum is at most 512 times 255, which is 130560 or 377000 in octal, so six digits are always
  // enough.
  std::snprintf(digits, sizeof digits, "%06o", sum);
  h.replace(148, 8, std::string(digits, 6) + std::string("\0 ", 2));
  return h;
}

TEST_F(UpdaterTest, ArchiveSizeFieldsAreCheckedBeforeUse) {
  // 2^64 - 1 in base-256: rounded up to whole blocks it wraps to 0, and an empty "ostrel" was installed.
  const std::string wrap_size = std::string("\x80\0\0\0", 4) + std::string(8, '\xff');
  // In the second row the octal size 1750 is 1000 bytes, but only one block of 512 follows the
  // header. The extra zero byte fills the size field up to its 12 bytes.
  struct Case {
    const char* name;
    std::string tar;
    const char* expect;
  } cases[] = {
      {"size near 2^64", tar_header("ostrel", wrap_size) + std::string(1024, '\0'), "damaged or cut short: Tar entry size overflow"},
      {"size beyond the data", tar_header("ostrel", std::string("00000001750", 11) + '\0') + program("0.1.7") +
                                   std::string(512 - program("0.1.7").size(), '\0'),
       "damaged or cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const fs::path raw = feed->dir / "crafted.tar";
    write_file(raw, c.tar);
    const fs::path pkg = feed->dir / "crafted.tar.gz";
    sh("gzip -n -c " + quote(raw) + " > " + quote(pkg));
    // The crafted package is signed like a good one, so the signature holds and the archive reader
    // is what has to refuse it.
    const std::string outcome = install_directly({{"file", "crafted.tar.gz"}}, sign(pkg), {5, 30, 5});
    EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
    EXPECT_NE(outcome, "installed");
    expect_untouched();
  }
}

TEST_F(UpdaterTest, DownloadsAreBoundedInSizeAndTime) {
  const fs::path pkg = make_package("bounded", {{"ostrel", program("0.1.7")}});
  const std::string sig = sign(pkg);
  // The last limit, 1 << 20, is 1048576 bytes. The endless body has to be stopped while it
  // arrives, and the announced 10485760 bytes are refused by their number. The trickle stays far
  // below that size, and its total time of 3 s is up long before the limit of 30 that follows it.
  struct Case {
    const char* name;
    Json route;
    update::HttpsLimits limits;
    const char* expect;
  } cases[] = {
      {"an endless body", {{"endless", true}}, {5, 60, 5, 1 << 20}, "larger than the 1048576 bytes"},
      {"a body announced too large", {{"announce", 10 << 20}}, {5, 60, 5, 1 << 20}, "announced with 10485760 bytes"},
      {"a trickle of a byte a second", {{"trickle", true}}, {5, 3, 30, 1 << 20}, "did not finish within 3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = install_directly(c.route, sig, c.limits);
    EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
    // The first two rows allow 60 s in total, so ending within 20 shows that the size stopped them
    // and not the time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    expect_untouched();
  }
  // Within the limits the same package installs.
  SetUp();
  EXPECT_EQ(install_directly({{"file", "bounded.tar.gz"}}, sig, {5, 60, 5, 1 << 20}), "installed");
}

TEST_F(UpdaterTest, TheVersionMustBeNewerThanTheRunningOne) {
  // The feed offers nothing older, so this is the install's own guard for a caller that passes one.
  const fs::path pkg = make_package("running", {{"ostrel", program("0.1.6")}});
  // The offer and the program inside both say 0.1.6, so they agree with each other, and only the
  // comparison with the running version can refuse the package.
  const std::string outcome = install_directly({{"file", "running.tar.gz"}}, sign(pkg), {5, 30, 5}, "0.1.6");
  EXPECT_NE(outcome.find("is not newer than the running 0.1.6"), std::string::npos) << outcome;
  expect_untouched();
}

TEST_F(UpdaterTest, CompanionsAreReplacedWithTheExecutableAllOrNone) {
  const std::vector<std::pair<std::string, std::string>> companions{
      {"ostrel-list-certs", "new lister"}, {"libostrel-bytes-bridge.so", "new module"}};
  // Each call adds the executable to a copy of the companions, so both packages carry the same
  // companions and differ only in the version that the program answers.
  auto files = [&](const std::string& exe) {
    auto all = companions;
    all.insert(all.begin(), {"ostrel", exe});
    return all;
  };
  const fs::path good = make_package("trio", files(program("0.1.7")));
  const fs::path older = make_package("trio-old", files(program("0.1.5")));
  {
    FakeApp app(context(feed->url(kEndpoint)));
    CommandResult r = offer_and_install(app, {{"file", "trio.tar.gz"}}, sign(good));
    ASSERT_FALSE(r.is_error()) << r.error_text();
    EXPECT_EQ(read_file(installed_), program("0.1.7"));
    EXPECT_EQ(read_file(certs_), "new lister");
    EXPECT_EQ(read_file(module_), "new module");
    // The package holds the module with mode 0755, so 0644 can only come from the file it
    // replaced.
    EXPECT_EQ(fs::status(module_).permissions(), fs::perms(0644)) << "the module keeps its mode";
    EXPECT_EQ(fs::status(certs_).permissions(), fs::perms(0755));
  }
  SetUp();
  {
    FakeApp app(context(feed->url(kEndpoint)));
    // The companions in this package are the same good ones as before. Only the executable is
    // refused, and they must not be replaced without it.
    CommandResult r = offer_and_install(app, {{"file", "trio-old.tar.gz"}}, sign(older));
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error_text().find("not the offered 0.1.7"), std::string::npos) << r.error_text();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, AFailedRestartPutsTheOldFilesBackAndTheRestartCarriesTheDocuments) {
  const fs::path pkg = make_package("restart", {{"ostrel", program("0.1.7")}, {"ostrel-list-certs", "new lister"}});
  FakeApp app(context(feed->url(kEndpoint)));
  // The updater plugin is gone when this returns. What is needed to take the update back therefore
  // has to outlive it, because the process plugin uses it below.
  CommandResult installed = offer_and_install(app, {{"file", "restart.tar.gz"}}, sign(pkg));
  ASSERT_FALSE(installed.is_error()) << installed.error_text();
  ASSERT_EQ(read_file(installed_), program("0.1.7"));

  auto process = fw::process_plugin();
  auto restart = [&](Json args) {
    fw::Invoke inv;
    inv.command = "plugin:process|restart";
    inv.args = std::move(args);
    inv.app = &app;
    inv.window_label = "main";
    std::optional<CommandResult> out;
    EXPECT_TRUE(process->handle("restart", inv, [&](CommandResult r) { out = std::move(r); }));
    // The main queue is not drained here, so the restart has to answer before handle returns.
    return out ? std::move(*out) : CommandResult::error("no answer");
  };
  app.fail_restart = true;
  CommandResult failed = restart({{"paths", {"/docs/a.pdf"}}});
  ASSERT_TRUE(failed.is_error());
  EXPECT_NE(failed.error_text().find("exec failed; the update was taken back"), std::string::npos) << failed.error_text();
  // The old content is back, and the second name that the install had kept for the old executable
  // is gone too.
  expect_untouched();

  // The documents come after this process's own options; a path that looks like an option cannot be one.
  app.fail_restart = false;
  // Four paths become three arguments: the empty one is dropped, and "-b.pdf" gets "./" in front,
  // which still names the same file but no longer starts with a dash.
  CommandResult ok = restart({{"paths", {"/docs/a.pdf", "-b.pdf", "rel/c.pdf", ""}}});
  ASSERT_FALSE(ok.is_error()) << ok.error_text();
  ASSERT_TRUE(app.restarted_with);
  const std::vector<std::string>& args = *app.restarted_with;
  // Needed before the subtraction below, since end() - 3 would point before the start of a shorter
  // list.
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
            (std::vector<std::string>{"/docs/a.pdf", "./-b.pdf", "rel/c.pdf"}));
  // Whatever stands before the three documents has to be an option. Writing i + 3 < size avoids
  // subtracting from an unsigned number.
  for (std::size_t i = 0; i + 3 < args.size(); ++i) EXPECT_EQ(args[i].rfind("-", 0), 0u) << args[i];

  // A single string is given where a list belongs. The refusal may be an error answer or an
  // exception, and the test accepts both.
  CommandResult refused = [&] {
    try {
      return restart({{"paths", "/docs/a.pdf"}});
    } catch (const std::exception& e) {
      return CommandResult::error(e.what());
    }
  }();
  EXPECT_TRUE(refused.is_error());
}

TEST_F(UpdaterTest, LeftoversOfAnInterruptedInstallAreSwept) {
  // A real interruption: an install killed while its download trickles in.
  const fs::path pkg = make_package("killed", {{"ostrel", program("0.1.7")}});
  const std::string sig = sign(pkg);
  routes({{"/pkg", {{"trickle", true}}}});
  pid_t child = fork();
  if (child == 0) {
    // The child may take 60 s in total and the parent waits at most 20, so the install is still
    // running when it is killed.
    install_directly({{"trickle", true}}, sig, {5, 60, 60});
    _exit(0);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A fresh folder has three entries, and the running install adds two new files. Waiting for five
  // makes sure that the kill comes after they were created.
  while (names_in(app_dir_).size() < 5 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // SIGKILL cannot be caught, so the install gets no chance to tidy up after itself.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(names_in(app_dir_).size(), 5u) << "the install's new files were beside the old ones";
  // Leftovers of ours in both folders, and names that only look alike, which stay.
  write_file(app_dir_ / "web-extensions" / ".ostrel-update-Ab12Cd", "half a module");
  write_file(app_dir_ / ".ostrel-update-keep", "not of the leftover form");
  // Its name has the form of a leftover, but it is a link. The sweep therefore has to look at the
  // kind of file as well as at the name.
  fs::create_symlink(installed_, app_dir_ / ".ostrel-update-LnK123");

  FakeApp app(context(feed->url(kEndpoint)));
  auto plugin = fw::updater_plugin({installed_.string()});
  // No command is sent: starting the plugin is enough to sweep both folders.
  plugin->initialize(app);
  EXPECT_EQ(names_in(app_dir_), (std::vector<std::string>{".ostrel-update-LnK123", ".ostrel-update-keep", "ostrel",
                                                          "ostrel-list-certs", "web-extensions"}));
  EXPECT_EQ(names_in(app_dir_ / "web-extensions"), std::vector<std::string>{"libostrel-bytes-bridge.so"});
  EXPECT_EQ(read_file(installed_), old_bytes_);
}

TEST_F(UpdaterTest, AHugeReleaseDescriptionIsReadInLinearTime) {
  // 95,000 keys in about 1 MiB: read key by key against all before, this took 23 s of CPU. The bound is
  // far above the linear time and far below the square one, so a loaded machine does not fail it.
  // Written out as text: the ordered object type itself inserts key by key against all before.
  std::string keys;
  for (int i = 0; i < 95'000; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "\"k%05d\":0,", i);
    keys += key;
  }
  std::string text = release("0.1.7", feed->url("/pkg"), "c2lnbmF0dXJl").dump();
  // The keys go in directly before the real entry, inside the same object. Each one ends in a
  // comma, so the text stays valid JSON, and the entry that is wanted comes after all 95,000.
  text.insert(text.find("\"linux-x86_64\""), keys);
  // Each key takes 11 characters, as in "k00000":0, with its comma. That makes 1,045,000 for all
  // of them and leaves 3,576 of the 1,048,576 for the rest of the release.
  ASSERT_LT(text.size(), std::size_t{1} << 20);
  routes({{kFeedPath, {{"text", text}}}});
  FakeApp app(context(feed->url(kEndpoint)));
  auto plugin = fw::updater_plugin({installed_.string()});
  plugin->initialize(app);
  const auto start = std::chrono::steady_clock::now();
  CommandResult r = call(*plugin, app, "check");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_EQ(r.value()["version"], "0.1.7");

  // Read as the library reads: a repeated key keeps its first place and takes the last value.
  const char* repeated = R"({"a":1,"b":{"x":[1,{"y":2}]},"a":3})";
  // Compared as text, so the order of the keys counts: "a" stays in front of "b" and has the value
  // 3.
  EXPECT_EQ(fw::parse_json(repeated).dump(), Json::parse(repeated).dump());
}

// The new program is asked for its version before anything is replaced; what it may do wrong is told apart,
// and a program that hangs leaves no process behind, not even one it started.
TEST(UpdaterVersion, TheNewProgramIsAskedForItsVersionWithinALimit) {
  // The process number keeps test runs that go on at the same time out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("ostrel-version-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The unusual duration 37.25 marks the sleeping processes, so that the search below finds those
  // of this test.
  struct Case {
    const char* name;
    std::string script;
    std::string expect;  // the version, or a piece of the error text
    bool fails;
  } cases[] = {
      {"answers", program("0.1.7"), "0.1.7", false},
      {"answers on standard error too", "#!/bin/sh\necho starting >&2\necho 0.1.7\n", "0.1.7", false},
      {"fails", "#!/bin/sh\nexit 3\n", "asked for its version, it ended with exit code 3", true},
      {"is killed", "#!/bin/sh\nkill -9 $$\n", "asked for its version, it was ended by signal 9", true},
      {"never answers", "#!/bin/sh\nsleep 37.25\n", "did not answer its version within 1 s", true},
      {"leaves a child holding its output", "#!/bin/sh\nsleep 37.25 &\necho 0.1.7\n",
       "did not answer its version within 1 s", true},
      {"is not a program", "this is not a program\n", "does not start on this machine", true},
  };
  // In the row with the child, the shell answers and exits at once, but the sleep it started still
  // holds the output open. The version therefore counts as given only when the output ends, and
  // stopping the shell alone would not be enough.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path exe = dir / "ostrel";
    write_file(exe, c.script);
    fs::permissions(exe, fs::perms::owner_all);
    if (!c.fails) {
      EXPECT_EQ(update::program_version(exe.string(), 1), c.expect);
    } else {
      try {
        update::program_version(exe.string(), 1);
        ADD_FAILURE() << "answered a version";
      } catch (const update::InstallError& e) {
        EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
      }
    }
    // A killed process takes a moment to go.
    bool left = true;
    // Waits up to 40 times 50 ms, which is 2 s, and stops as soon as pgrep finds nothing.
    for (int i = 0; i < 40 && left; ++i) {
      left = std::system("pgrep -f 'sleep 3[7].25' >/dev/null") == 0;  // [7]: not the shell's own line
      if (left) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(left) << "a process of the program is left";
  }
  fs::remove_all(dir);
}

TEST(UpdaterSettings, TheBuildAsksForThisPlatformAndCarriesAUsableKey) {
  const fw::AppConfig config = ostrel::app_config();
  const Json& settings = config.plugins.at("updater");
  // The address is built from the shipped settings in the same way as for a real check, so a
  // misspelt placeholder would show up here.
  const std::string url = update::request_url(settings["endpoints"][0].get<std::string>(), config.version);
  EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  EXPECT_NE(url.find("/linux/x86_64/0.1.6"), std::string::npos) << url;
  // The fixed length notices a key that was cut or extended, and the parser below then has to
  // accept its content.
  EXPECT_EQ(settings["pubkey"].get<std::string>().size(), 152u);
  EXPECT_NO_THROW(update::parse_public_key(settings["pubkey"].get<std::string>()));
}

}  // namespace
