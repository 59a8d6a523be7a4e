// Host commands meeting names that are not plain files: pipes, devices and links, on the real file system.
// Each command runs in a child process with a time and memory limit, so that a command that blocks or
// reads without end fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/lib/commands.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "ostrel-odd-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What the command answers, run in a child limited to `seconds` and 512 MiB: "error: <text>",
// "bytes: <count>", "json: <dump>", or "hung" / "died" when the child had to be stopped or crashed.
std::string answer_in_child(const std::string& command, const fw::Json& args, int seconds = 5) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const std::string request = args.dump();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    rlimit memory{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &memory);
    fw::Invoke inv;
    inv.command = command;
    inv.args = fw::Json::parse(request);
    std::string text;
    try {
      auto r = invoke_handler(inv);
      text = !r                ? "unhandled"
             : r->is_error()   ? "error: " + r->error_text()
             : r->is_bytes()   ? "bytes: " + std::to_string(r->byte_value().size())
                               : "json: " + r->value().dump();
    } catch (const std::exception& e) {
      text = std::string("threw: ") + e.what();
    }
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(child, SIGKILL);
      text = "hung";
      break;
    }
    char buf[4096];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.empty()) return "died";
  return text;
}

TEST(OddFiles, ReadPdfBytesRefusesWhatIsNotARegularFileAtOnce) {
  Scratch dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.pdf");
  fs::create_symlink("/dev/null", dir / "null.pdf");
  fs::create_symlink("pipe.pdf", dir / "to-pipe.pdf");
  struct Case {
    std::string name, answer;
  } cases[] = {
      {"pipe.pdf", "error: Failed to read file: not a regular file but a named pipe"},
      {"to-pipe.pdf", "error: Failed to read file: not a regular file but a named pipe"},
      {"zero.pdf", "error: Failed to read file: not a regular file but a character device"},
      {"null.pdf", "error: Failed to read file: not a regular file but a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer_in_child("read_pdf_bytes", {{"path", dir / c.name}}), c.answer);
  }
  // The listing still shows them: it names what the folder holds, the read is what refuses.
  std::string listing = answer_in_child("list_directory", {{"path", dir.path()}});
  for (const Case& c : cases) EXPECT_NE(listing.find("\"" + c.name + "\""), std::string::npos) << listing;
}

TEST(OddFiles, ReadPdfBytesReadsNoMoreThanTheFileSays) {
  Scratch dir;
  std::ofstream(dir / "doc.pdf", std::ios::binary) << std::string(70000, 'x');
  EXPECT_EQ(answer_in_child("read_pdf_bytes", {{"path", dir / "doc.pdf"}}), "bytes: 70000");
  // A file the kernel makes up as it is read says its size is 0: nothing is read past that.
  EXPECT_EQ(answer_in_child("read_pdf_bytes", {{"path", "/proc/self/status"}}), "bytes: 0");
}

}  // namespace
}  // namespace ostrel
