// Start-up: which arguments are queued, and the order in which the application is assembled.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "src/lib/assembly.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/pending_files.hpp"
#include "src/lib/startup_args.hpp"

namespace fs = std::filesystem;
namespace fw = ostrel::fw;
using ostrel::collect_pdf_args;
using ostrel::is_openable_pdf;

namespace {

// Every test runs with its own temporary folder as the working directory, so the same file can be
// named both by its full path and relative to the folder. The working directory belongs to the
// whole process, which is why TearDown has to put the old one back.
class StartupArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the six X characters, so this has to be a writable
    // array and not a pointer to a string literal.
    char tmpl[] = "/tmp/ostrel-args-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_cwd_ = fs::current_path();
    touch("report.pdf");
    touch("UPPER.PDF");
    touch("notes.pdf.txt");
    fs::create_directory(dir_ / "folder.pdf");
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process leaves the folder before it is deleted. The other way round it would stand in a
    // directory that no longer exists, and reading the current path in the next SetUp would throw.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "%PDF-1.7\n"; }
  std::string abs(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_, old_cwd_;
};

TEST_F(StartupArgs, QueuesExistingPdfPathsExactlyAsTyped) {
  struct Case {
    std::string arg;
    bool queued;
  } cases[] = {
      {abs("report.pdf"), true},
      {abs("UPPER.PDF"), true},            // letter case of the extension does not matter
      {abs("folder.pdf"), true},           // a folder passes; opening it fails later in the page
      {abs("missing.pdf"), false},
      {abs("notes.pdf.txt"), false},       // a further extension
      {"report.pdf", true},                // relative to the working directory, kept relative
      {"./report.pdf", true},
      {".pdf", false},                     // names nothing here
      {"pdf", false},
      {"", false},
      {"--automation", false},
      {std::string("\xff\xfe.pdf"), false},  // not UTF-8: skipped, never a crash
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_pdf(c.arg), c.queued) << c.arg;
}

TEST_F(StartupArgs, SkipsTheProgramPathAndKeepsOrderAndDuplicates) {
  // The first element is itself an existing PDF, so only its position can explain why it is left
  // out. Of the other four the missing file goes, which leaves three with "report.pdf" twice.
  std::vector<std::string> args = {abs("report.pdf"), "report.pdf", abs("missing.pdf"), abs("UPPER.PDF"), "report.pdf"};
  EXPECT_EQ(collect_pdf_args(args), (std::vector<std::string>{"report.pdf", abs("UPPER.PDF"), "report.pdf"}));
  // A list without even a program path must not be read past its end.
  EXPECT_TRUE(collect_pdf_args({}).empty());
  EXPECT_TRUE(collect_pdf_args({abs("report.pdf")}).empty());
}

TEST(Assembly, AddsThePluginsInOrderWithPendingFilesAfterTheSecond) {
  auto builder = ostrel::assemble({"/tmp/a.pdf", "/tmp/a.pdf"});
  EXPECT_EQ(builder->assembly_log(),
            (std::vector<std::string>{"plugin:store", "plugin:single-instance", "state:ostrel::PendingFiles",
                                      "plugin:opener", "plugin:dialog", "plugin:fs", "plugin:updater",
                                      "plugin:process", "plugin:shell", "invoke_handler"}));
  EXPECT_EQ(builder->invoke_key().size(), 32u);  // 16 random bytes in hex
  EXPECT_NE(builder->invoke_key(), ostrel::assemble({})->invoke_key());

  auto& pending = builder->state().get<ostrel::PendingFiles>();
  EXPECT_EQ(pending.drain(), (std::vector<std::string>{"/tmp/a.pdf", "/tmp/a.pdf"}));
  EXPECT_TRUE(pending.drain().empty());
}

TEST(Assembly, RefusesASecondValueOfTheSameStateType) {
  // assemble has already registered a PendingFiles, so the call below is the second one even
  // though its list is empty.
  auto builder = ostrel::assemble({});
  try {
    builder->manage<ostrel::PendingFiles>(std::vector<std::string>{});
    FAIL() << "a second PendingFiles was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "state for type 'ostrel::PendingFiles' is already being managed");
  }
}

TEST(Assembly, BuildsTheContextOnItsOwnThread) {
  fw::Context ctx = ostrel::build_context_on_thread();
  EXPECT_EQ(ctx.config.product_name, "Ostrel");
  EXPECT_EQ(ctx.config.version, "0.1.6");
  EXPECT_EQ(ctx.config.identifier, "com.ostrel.app");
  EXPECT_EQ(ctx.package.description, "Ostrel - Professional PDF Manager");
  ASSERT_TRUE(ctx.authority);
  // At four bytes a pixel, 1024 bytes are 256 pixels.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 1024u);
  EXPECT_TRUE(ctx.assets.get("/index.html").has_value());
  // The icon list names files of the source tree.
  EXPECT_FALSE(ctx.config.bundle_icons.empty());
  // The check that the list is not empty matters here, since this loop would pass over an empty
  // one without testing anything.
  for (const std::string& icon : ctx.config.bundle_icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(OSTREL_SOURCE_DIR) / icon)) << icon;
  }
}

}  // namespace

namespace {

// The real executable without a display cannot build its application: message and exit code 101.
TEST(StartupFailure, ABuildThatCannotOpenTheDisplayExits101WithItsMessage) {
  std::string binary = std::string(OSTREL_TEST_BINARY_DIR) + "/src/ostrel";
  char runtime[] = "/tmp/ostrel-nodisplay-XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  std::string log = std::string(runtime) + "/stderr.txt";
  // Both display variables are removed and the runtime directory is an empty folder, so a display
  // of the machine running the tests cannot be picked up. The changes reach only this command.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + std::string(runtime) + " GDK_BACKEND=x11 " +
                    binary + " 2>" + log;
  int status = std::system(cmd.c_str());
  // std::system returns a wait status and not the exit code, which can be read from it only if the
  // process ended normally.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::ifstream f(log);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Ostrel could not start: "), std::string::npos) << text;
  fs::remove_all(runtime);
}

}  // namespace
