// save_file as ordinary users see it: modes, hard links, links in shared folders and the temporary file,
// each save run by the real dispatcher in a child process that has become the saving user. Run as root,
// the test acts as two throw-away users (ids no account uses); run as an ordinary user, that user saves
// and the cases that need a second user are skipped.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "src/lib/commands.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Runs the save_file command in a forked child that has taken on a chosen user's ids, then checks
// from the parent what the save did to the disk. The parent keeps its own ids, so it can prepare
// files for either user and inspect them afterwards. A test builds its files under a fresh base
// folder with file() and give(), calls save() inside as_user(), and compares the returned text,
// where "null" means success, with the contents, inode, mode and names left behind.
struct User {
  uid_t uid;
  gid_t gid;
};

// A user id that no account and no file of this machine's accounts uses, from `from` upwards.
User unused_user(uid_t from) {
  // One number serves as both uid and gid, so it has to be free in both databases: if 61000 exists
  // as a group alone, the search moves on to 61001.
  for (uid_t id = from;; ++id) {
    if (!::getpwuid(id) && !::getgrgid(id)) return {id, id};
  }
}

// These three constants are initialised in the order written, and the order matters: kSaver reads
// kRoot, and kOther reads kSaver.uid.
const bool kRoot = ::geteuid() == 0;
const User kSaver = kRoot ? unused_user(61000) : User{::geteuid(), ::getegid()};
// Starting one past the saver's id keeps the two users apart. Without root, {0, 0} is just a
// filler: the tests that use kOther skip themselves first.
const User kOther = kRoot ? unused_user(kSaver.uid + 1) : User{0, 0};

// Runs `body` in a child process as `user`; answers what it wrote to its pipe ("" when it died).
std::string as_user(const User& user, const std::function<std::string()>& body) {
  int out[2];
  // Failure texts such as this one match no answer the tests expect, so a broken setup shows up as
  // a failed comparison.
  if (::pipe(out) != 0) return "no pipe";
  pid_t child = ::fork();
  // The child leaves through _exit, so exit handlers and output buffers copied from the parent do
  // not run a second time. Assertions on the result are made in the parent, from the text sent
  // back.
  if (child == 0) {
    ::close(out[0]);
    std::string text;
    // The user id is given up last: after setuid the process no longer has the right to change its
    // groups. If the process already is that user, the calls are skipped, because setgroups would
    // fail without root.
    if (::geteuid() == user.uid || (::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0)) {
      ::umask(022);
      text = body();
    } else {
      text = "could not become the user";
    }
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent has closed its own write end, otherwise this read would never see the end of the
  // pipe. Reading comes before waitpid because a child with an answer larger than the pipe would
  // block in write and never exit.
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

std::string save(const std::string& path, const std::string& bytes) {
  fw::Invoke inv;
  inv.command = "save_file";
  fw::Json data = fw::Json::array();
  // Going through unsigned char makes the byte 0xff the number 255 in the JSON array and not -1.
  for (unsigned char b : bytes) data.push_back(b);
  inv.args = {{"path", path}, {"data", data}};
  auto r = invoke_handler(inv);
  if (!r) return "unhandled";
  return r->is_error() ? r->error_text() : r->value().dump();
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat, so a link is described itself and not its target; the check that a link was not
// replaced depends on that.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A folder under /tmp that both users can reach; `mine` inside it belongs to the saver.
class SaveFolders : public ::testing::Test {
 protected:
  // mkdtemp makes the folder with mode 0700, so it is opened to 0755 for the second user to pass
  // through. The base stays with the user running the test, while `mine` goes to the saver, who
  // can then create and rename files in it.
  void SetUp() override {
    char tmpl[] = "/tmp/ostrel-users-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    ::chmod(base_.c_str(), 0755);
    mine_ = base_ + "/mine";
    ASSERT_EQ(::mkdir(mine_.c_str(), 0755), 0);
    give(mine_, kSaver);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Under root new files belong to root and must be handed over; otherwise they are the saver's
  // already. lchown changes a link itself, which the shared folder test needs.
  static void give(const std::string& path, const User& user) {
    if (kRoot) {
      ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
    }
  }
  // A file of `user` with `mode`.
  std::string file(const std::string& path, const std::string& text, mode_t mode, const User& user = kSaver) {
    // The unnamed stream is closed at the end of this statement, so the text is written before the
    // mode is set, even when that mode is read-only.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    give(path, user);
    return path;
  }
  // Sorted because directory order is not fixed. Hidden names are listed too, so a leftover
  // temporary file would appear. A space follows each name, hence "doc.pdf " in the expectations.
  std::string names_in(const std::string& folder) {
    std::string out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) out += n + " ";
    return out;
  }

  std::string base_, mine_;
};

// The saver owns the folder and could rename a new file over this one, so the refusal has to come
// from looking at the file's own mode. An unchanged inode shows that it was not swapped.
TEST_F(SaveFolders, AReadOnlyFileIsRefusedAndLeftAsItWas) {
  const std::string doc = file(mine_ + "/doc.pdf", "old", 0444);
  const ino_t inode = stat_of(doc).st_ino;
  EXPECT_EQ(as_user(kSaver, [&] { return save(doc, "new"); }), "Failed to write file: Permission denied (os error 13)");
  EXPECT_EQ(contents(doc), "old");
  EXPECT_EQ(stat_of(doc).st_ino, inode);
  EXPECT_EQ(stat_of(doc).st_mode & 07777, 0444u);
  EXPECT_EQ(names_in(mine_), "doc.pdf ") << "a temporary file was left behind";
}

// Renaming a new file into place would separate the two names. The old text is longer than the new
// one on purpose: without truncation the result would read "new old old".
TEST_F(SaveFolders, AFileWithSeveralNamesIsWrittenWhereItIs) {
  const std::string doc = file(mine_ + "/doc.pdf", "old old old", 0640);
  const std::string other_name = mine_ + "/also.pdf";
  ASSERT_EQ(::link(doc.c_str(), other_name.c_str()), 0);
  EXPECT_EQ(as_user(kSaver, [&] { return save(doc, "new"); }), "null");
  EXPECT_EQ(contents(doc), "new");
  EXPECT_EQ(contents(other_name), "new") << "the other name still holds the old bytes";
  EXPECT_EQ(stat_of(doc).st_ino, stat_of(other_name).st_ino);
  EXPECT_EQ(names_in(mine_), "also.pdf doc.pdf ");
}

// The saver may write this file through its 0666 mode but does not own it. A replacement file
// would belong to the saver, so the owner is what tells the two ways of saving apart.
TEST_F(SaveFolders, AnotherUsersFileStaysTheirs) {
  if (!kRoot) GTEST_SKIP() << "needs root to make a second user";
  const std::string doc = file(mine_ + "/theirs.pdf", "old", 0666, kOther);
  EXPECT_EQ(as_user(kSaver, [&] { return save(doc, "new"); }), "null");
  EXPECT_EQ(contents(doc), "new");
  EXPECT_EQ(stat_of(doc).st_uid, kOther.uid) << "the save took the file over";
  EXPECT_EQ(stat_of(doc).st_mode & 07777, 0666u);
}

TEST_F(SaveFolders, LinksInASharedStickyFolderAreFollowedOnlyWhenTheSaversOwn) {
  if (!kRoot) GTEST_SKIP() << "needs root to make a second user";
  const std::string notes = file(mine_ + "/notes.txt", "my notes", 0644);
  // In the second case the folder and the link have the same owner, which Linux's
  // protected_symlinks rule would let through, so the refusal there has to come from the save
  // itself.
  struct Case {
    const char* what;
    User folder_owner, link_owner;
    std::string answer;
  } cases[] = {
      {"another user's link in a shared folder", {0, 0}, kOther, "Failed to write file: Permission denied (os error 13)"},
      {"another user's link in their own shared folder", kOther, kOther,
       "Failed to write file: Permission denied (os error 13)"},
      {"the saver's own link", {0, 0}, kSaver, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shared = base_ + "/shared";
    fs::remove_all(shared);
    // The umask can strip bits from the mode given to mkdir, so the chmod that follows sets 01777
    // exactly, sticky bit included.
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ::chmod(shared.c_str(), 01777);
    give(shared, c.folder_owner);
    // Written afresh for each case, since an accepted save leaves "saved" in the same file.
    std::ofstream(notes) << "my notes";
    const std::string link = shared + "/out.pdf";
    ASSERT_EQ(::symlink(notes.c_str(), link.c_str()), 0);
    give(link, c.link_owner);
    EXPECT_EQ(as_user(kSaver, [&] { return save(link, "saved"); }), c.answer);
    EXPECT_EQ(contents(notes), c.answer == "null" ? "saved" : "my notes");
    EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode)) << "the link was replaced";
    EXPECT_EQ(names_in(shared), "out.pdf ");
  }
  // Outside a shared folder another user's link is followed as before.
  const std::string plain = base_ + "/plain";
  // Mode 0755 is neither sticky nor writable by others, so the ownership of the link no longer
  // matters.
  ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(notes.c_str(), (plain + "/out.pdf").c_str()), 0);
  give(plain + "/out.pdf", kOther);
  give(plain, kSaver);
  EXPECT_EQ(as_user(kSaver, [&] { return save(plain + "/out.pdf", "again"); }), "null");
  EXPECT_EQ(contents(notes), "again");
}

TEST_F(SaveFolders, NobodyElseCanOpenTheTemporaryFileOfAPrivateDocument) {
  if (!kRoot) GTEST_SKIP() << "needs root to make a second user";
  const std::string secret = file(mine_ + "/secret.pdf", "private", 0600);
  const std::string folder = mine_;
  // The other user watches the folder (which it may list) while the saver saves again and again.
  int stop[2];
  // Nothing is written to this pipe. Closing the parent's write end hangs it up, and that wakes
  // the watcher's poll; the watcher closes its own copy of that end so the hang-up can happen.
  ASSERT_EQ(::pipe(stop), 0);
  int seen_pipe[2];
  ASSERT_EQ(::pipe(seen_pipe), 0);
  pid_t watcher = ::fork();
  if (watcher == 0) {
    ::close(stop[1]);
    ::close(seen_pipe[0]);
    // Doubles as a status: -1 means the child could not become the other user, -3 that the watch
    // failed, and zero or more counts successful opens. The test accepts exactly 0, so a watcher
    // that never worked fails it.
    long opened = -1;
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOther.gid) == 0 && ::setuid(kOther.uid) == 0) {
      opened = 0;
      // Told of each new name the moment it is made, and opening it at once, as a snooper would.
      int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int watch = ::inotify_init1(IN_CLOEXEC);
      if (folder_fd < 0 || watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) opened = -3;
      // Aligned because the bytes are read in place as inotify_event records.
      alignas(inotify_event) char events[64 * 1024];
      while (opened >= 0) {
        pollfd p[2] = {{stop[0], POLLIN, 0}, {watch, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || p[0].revents) break;
        ssize_t n = ::read(watch, events, sizeof events);
        // Records vary in size: a fixed header, then `len` bytes of padded name, so the step adds
        // both. If the read failed, n is negative and the loop does not run.
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events + at);
          if (e->len && std::string(e->name).starts_with(".ostrel-save-")) {
            int fd = ::openat(folder_fd, e->name, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
              ++opened;
              ::close(fd);
            }
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
    }
    (void)!::write(seen_pipe[1], &opened, sizeof opened);
    ::_exit(0);
  }
  ::close(stop[0]);
  ::close(seen_pipe[1]);
  const std::string bytes(16 * 1024, 'p');
  std::string saves = as_user(kSaver, [&] {
    int ok = 0;
    for (int i = 0; i < 200; ++i) ok += save(secret, bytes) == "null";
    return std::to_string(ok);
  });
  ::close(stop[1]);
  // Stays -2 when the watcher died without reporting, which also fails the check below.
  long opened = -2;
  (void)!::read(seen_pipe[0], &opened, sizeof opened);
  ::close(seen_pipe[0]);
  ::waitpid(watcher, nullptr, 0);
  EXPECT_EQ(saves, "200");
  EXPECT_EQ(opened, 0) << "the other user opened a temporary file of the private document";
  EXPECT_EQ(stat_of(secret).st_mode & 07777, 0600u);
  EXPECT_EQ(stat_of(secret).st_uid, kSaver.uid);
}

}  // namespace
}  // namespace ostrel
