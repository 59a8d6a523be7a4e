// The opener plugin's reveal_item_in_dir with a stand-in file manager: a desktop entry of the test's own,
// made the default for folders and for PDF files, that writes down every address it is asked to open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "framework/plugins.hpp"

namespace fs = std::filesystem;
namespace fw = ostrel::fw;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Reveal : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ostrel-reveal-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "docs");
    std::ofstream(root_ / "docs/doc.pdf") << "%PDF-1.7\n%%EOF\n";
    marker_ = root_ / "opened.txt";
    std::ofstream(root_ / "data/applications/ostrel-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=sh -c 'echo \"$1\" >> " << marker_.string()
        << "' sh %u\nMimeType=inode/directory;application/pdf;application/octet-stream;text/plain;\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\ninode/directory=ostrel-test-opener.desktop\n"
           "application/pdf=ostrel-test-opener.desktop\napplication/octet-stream=ostrel-test-opener.desktop\n"
           "text/plain=ostrel-test-opener.desktop\n";
    // Set before GIO first looks for applications in this process.
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fw::CommandResult reveal(const std::string& path) {
    fw::Invoke inv;
    inv.command = "plugin:opener|reveal_item_in_dir";
    inv.args = {{"path", path}};
    std::optional<fw::CommandResult> out;
    EXPECT_TRUE(plugin_->handle("reveal_item_in_dir", inv, [&](fw::CommandResult r) { out = std::move(r); }));
    if (!out) return fw::CommandResult::error("no answer");
    return std::move(*out);
  }

  // What the stand-in was asked to open, once `lines` addresses have come or the time is up.
  std::string opened(std::size_t lines, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
      text = slurp(marker_);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(50ms);
    }
    return text;
  }

  fs::path root_, marker_;
  std::unique_ptr<fw::Plugin> plugin_ = fw::opener_plugin();
};

TEST_F(Reveal, OpensOnlyAFolder) {
  const std::string folder = (root_ / "docs").string();
  const std::string doc = folder + "/doc.pdf";
  struct Case {
    std::string path, error;
  } refused[] = {
      {doc + "/inner.pdf", "Cannot reveal " + doc + "/inner.pdf: " + doc + " is not a folder"},
      {folder + "/missing/x.pdf",
       "Cannot reveal " + folder + "/missing/x.pdf: No such file or directory (os error 2)"},
      {"/", "Cannot reveal /: it has no parent folder"},
  };
  for (const Case& c : refused) {
    fw::CommandResult r = reveal(c.path);
    ASSERT_TRUE(r.is_error()) << c.path;
    EXPECT_EQ(r.error_text(), c.error);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(opened(1, 0ms), "") << "something was opened for a refused path";

  // A file in a folder: the folder's address goes to the file manager, and nothing else.
  fw::CommandResult r = reveal(doc);
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_EQ(opened(1), folder + "\n");
}

}  // namespace
