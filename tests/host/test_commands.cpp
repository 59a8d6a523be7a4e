// The host commands as the page calls them: through the dispatcher, on real files in a scratch folder.
#include "src/lib/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/byte_transfers.hpp"
#include "framework/os/directory.hpp"
#include "framework/os/memfd.hpp"
#include "framework/os/mounts.hpp"
#include "framework/os/unicode.hpp"
#include "framework/state.hpp"
#include "src/lib/pending_files.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test owns one of these, so its files live in a fresh directory that goes away even when an
// assertion ends the test early. Copying is deleted because the first copy to be destroyed would
// remove the directory the other still points to.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string templ = (fs::temp_directory_path() / "ostrel-cmds-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and `templ`
    // is the real path only after the call.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the whole test run.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  // Creates or truncates the file and returns its full path, so a call can stand directly in an
  // argument list. The stream is a temporary: it is closed, and its content flushed, before the
  // path is returned. A name such as "Full/inner.pdf" needs its folder to be made first.
  std::string file(const std::string& name, const std::string& content = "") const {
    std::ofstream(*this / name, std::ios::binary) << content;
    return *this / name;
  }
  std::string folder(const std::string& name) const {
    fs::create_directory(*this / name);
    return *this / name;
  }
  // Sorted, because directory iteration has no defined order. Dot names are included and
  // subfolders are not entered, so a temporary file left at the top level shows up in the
  // comparison.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fw::Json byte_array(const std::string& bytes) {
  fw::Json a = fw::Json::array();
  // The loop variable is unsigned on purpose: where char is signed, 0xff would become -1, and
  // save_file refuses that as a byte.
  for (unsigned char b : bytes) a.push_back(b);
  return a;
}

// An empty optional means no command has this name. A bad argument comes out as a thrown
// fw::InvalidArgs, while a command that ran and failed comes back as an error result, so the three
// outcomes stay apart. State is null unless the test passes a registry.
std::optional<fw::CommandResult> call(const std::string& command, fw::Json args = fw::Json::object(),
                                      fw::StateRegistry* state = nullptr) {
  fw::Invoke inv;
  inv.command = command;
  inv.args = std::move(args);
  inv.state = state;
  return invoke_handler(inv);
}

// The answer of a command that must be handled and succeed with JSON.
fw::Json json_of(const std::string& command, fw::Json args = fw::Json::object()) {
  auto r = call(command, std::move(args));
  // The helper throws instead of using a fatal assertion, which gtest allows only in functions
  // returning void. An uncaught exception still fails the running test, and the text names the
  // command.
  if (!r) throw std::runtime_error(command + " not handled");
  if (r->is_error()) throw std::runtime_error(command + " failed: " + r->error_text());
  return r->value();
}

// Covers only failures the command itself reports. Refused arguments leave `call` as an exception
// and pass straight through here.
std::string error_of(const std::string& command, fw::Json args) {
  auto r = call(command, std::move(args));
  if (!r || !r->is_error()) throw std::runtime_error(command + " did not fail");
  return r->error_text();
}

std::vector<std::string> listed_names(const std::string& folder) {
  std::vector<std::string> names;
  // The names stay in the order of the answer, so callers can check sorting with it.
  for (const auto& e : json_of("list_directory", {{"path", folder}})) names.push_back(e["name"]);
  return names;
}

// --- dispatch and arguments ---

TEST(Dispatch, NamesMatchExactly) {
  for (const char* name : {"Read_PDF_Bytes", "READ_PDF_BYTES", "read_pdf_bytes ", "readPdfBytes", "get_drive", "",
                           "plugin:fs|read", "Get_Pending_Files"}) {
    SCOPED_TRACE(name);
    // A usable path is passed along, so a dispatcher that matched loosely would run the command
    // and return a value here instead of stopping at a missing argument.
    EXPECT_FALSE(call(name, {{"path", "/"}}).has_value());
  }
}

TEST(Dispatch, FirstMissingOrMistypedArgumentIsRefusedByKeyAndCommand) {
  ScratchFolder dir;
  const std::string target = dir / "out.pdf";
  struct Case {
    std::string command;
    fw::Json args;
    std::string key;
  };
  // A missing key, a wrong type and a key in the wrong letter case are all refused in the same
  // way. Where both arguments of save_file are absent, the error must name `path`.
  for (const Case& c : std::vector<Case>{
           {"read_pdf_bytes", fw::Json::object(), "path"},
           {"read_pdf_bytes", {{"path", 5}}, "path"},
           {"get_file_name", {{"path", nullptr}}, "path"},
           {"get_parent_dir", {{"path", fw::Json::array({"a"})}}, "path"},
           {"list_directory", {{"Path", "/"}}, "path"},
           {"save_file", fw::Json::object(), "path"},  // path is read before data
           {"save_file", {{"data", fw::Json::array()}}, "path"},
           {"save_file", {{"path", target}}, "data"},
           {"save_file", {{"path", target}, {"data", "abc"}}, "data"},
       }) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    try {
      call(c.command, c.args);
      // Reached only when nothing was thrown. It records the failure without ending the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "not refused";
    } catch (const fw::InvalidArgs& e) {
      EXPECT_THAT(e.what(), HasSubstr("`" + c.key + "`"));
      EXPECT_THAT(e.what(), HasSubstr("`" + c.command + "`"));
    }
  }
  // Two of the cases give a valid path with unusable data, so this shows that the arguments are
  // checked before the target is created.
  EXPECT_FALSE(fs::exists(target));
}

TEST(Dispatch, BadByteRefusesTheSaveAndTouchesNoFile) {
  ScratchFolder dir;
  const std::string existing = dir.file("old.pdf", "old");
  for (const fw::Json& bad : {fw::Json(256), fw::Json(-1), fw::Json("x"), fw::Json(1.5), fw::Json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    // The bad element sits behind two good ones: a save that wrote while converting would already
    // have put the bytes 1 and 2 into the file.
    fw::Json data = fw::Json::array({1, 2, bad, 3});
    EXPECT_THROW(call("save_file", {{"path", existing}, {"data", data}}), fw::InvalidArgs);
    EXPECT_THROW(call("save_file", {{"path", dir / "new.pdf"}, {"data", data}}), fw::InvalidArgs);
  }
  EXPECT_EQ(contents(existing), "old");
  EXPECT_THAT(dir.names(), ElementsAre("old.pdf"));
}

// --- read_pdf_bytes ---

TEST(ReadPdfBytes, AnswersTheWholeFileAsBytes) {
  ScratchFolder dir;
  // All 256 values, so that a stop at a zero byte, a newline translation or a sign mix-up would
  // change the result. The second round covers the empty file, which must also come back as a
  // sealed memory file of size 0.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const std::string& content : {every_byte, std::string()}) {
    auto r = call("read_pdf_bytes", {{"path", dir.file("doc.pdf", content)}});
    ASSERT_TRUE(r && r->is_bytes());
    // Answered in a sealed memory file, which the bridge can hand to the web process as it is.
    ASSERT_TRUE(r->sealed_file());
    std::size_t size = 0;
    // The check returns nothing when it accepts the descriptor, and stores the file's size in
    // `size` for the next line.
    EXPECT_EQ(fw::os::check_sealed_memfd(r->sealed_file()->fd.get(), size), std::nullopt);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(std::string(r->byte_value().begin(), r->byte_value().end()), content);
  }
}

TEST(ReadPdfBytes, FailuresCarryThePrefixAndTheSystemText) {
  ScratchFolder dir;
  // The folder has a PDF name, so the name alone does not decide the outcome. On Linux a directory
  // can be opened for reading, and it is the read that fails with error 21.
  EXPECT_EQ(error_of("read_pdf_bytes", {{"path", dir.folder("Report.pdf")}}),
            "Failed to read file: Is a directory (os error 21)");
  EXPECT_EQ(error_of("read_pdf_bytes", {{"path", dir / "missing.pdf"}}),
            "Failed to read file: No such file or directory (os error 2)");
}

// --- save_file ---

TEST(SaveFile, ReplacesALongerFileWithExactlyTheNewBytes) {
  ScratchFolder dir;
  // The old file has 1000 bytes and the new data 6, so writing over the start without replacing or
  // truncating would leave 994 old bytes behind. The explicit length 6 keeps the leading zero
  // byte, at which a plain literal would end.
  const std::string target = dir.file("out.pdf", std::string(1000, 'o'));
  EXPECT_EQ(json_of("save_file", {{"path", target}, {"data", byte_array(std::string("\0\x01new\xff", 6))}}),
            fw::Json(nullptr));
  EXPECT_EQ(contents(target), std::string("\0\x01new\xff", 6));
  EXPECT_THAT(dir.names(), ElementsAre("out.pdf"));  // no temporary file left behind
}

TEST(SaveFile, EmptyDataMakesAnEmptyFile) {
  ScratchFolder dir;
  EXPECT_EQ(json_of("save_file", {{"path", dir / "empty.pdf"}, {"data", fw::Json::array()}}), fw::Json(nullptr));
  ASSERT_TRUE(fs::exists(dir / "empty.pdf"));
  EXPECT_EQ(fs::file_size(dir / "empty.pdf"), 0u);
}

TEST(SaveFile, RefusedTargetsLeaveNothingBehind) {
  ScratchFolder dir;
  dir.file("plain.txt", "x");
  dir.folder("Full");
  dir.file("Full/inner.pdf", "inner");
  struct Case {
    std::string path, error;
  };
  // Three different obstacles: the parent is missing, the parent is a regular file, and the target
  // itself is a non-empty folder.
  for (const Case& c : std::vector<Case>{
           {dir / "missing/out.pdf", "Failed to write file: No such file or directory (os error 2)"},
           {dir / "plain.txt/out.pdf", "Failed to write file: Not a directory (os error 20)"},
           {dir / "Full", "Failed to write file: Is a directory (os error 21)"},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_of("save_file", {{"path", c.path}, {"data", byte_array("new")}}), c.error);
  }
  EXPECT_THAT(dir.names(), ElementsAre("Full", "plain.txt"));  // no folder created, no temporary file
  EXPECT_EQ(contents(dir / "Full/inner.pdf"), "inner");
}

// Runs `save` while a file-size limit makes the kernel refuse writes after 1 KiB, even for root.
template <class Save>
std::optional<fw::CommandResult> under_1_kib_file_limit(Save save) {
  rlimit saved{};
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) throw std::runtime_error("getrlimit failed");
  // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it makes the write
  // return EFBIG instead, so this has to come before the limit is lowered.
  auto saved_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged process raise
  // the soft one again afterwards.
  small.rlim_cur = 1024;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("setrlimit failed");
  // The limit holds for the whole process while this runs, and it is lifted only after `save`
  // returns. The callback should therefore do nothing but the save and report failure through its
  // result.
  auto r = save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, saved_handler);
  return r;
}

TEST(SaveFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
  ScratchFolder dir;
  const std::string target = dir.file("doc.pdf", "old content");
  // 4096 bytes against a limit of 1024: the file system can accept the first part before it
  // refuses the rest. Writing straight into the target would thus have destroyed the 11 old bytes
  // by the time the error appeared.
  auto r = under_1_kib_file_limit(
      [&] { return call("save_file", {{"path", target}, {"data", byte_array(std::string(4096, 'n'))}}); });
  ASSERT_TRUE(r && r->is_error());
  EXPECT_EQ(r->error_text(), "Failed to write file: File too large (os error 27)");
  EXPECT_EQ(contents(target), "old content");
  EXPECT_THAT(dir.names(), ElementsAre("doc.pdf"));
}

TEST(SaveFile, BytesHandedOverAsAMemoryFileAreCopiedFromItAndFailLikeAnyWrite) {
  ScratchFolder dir;
  const std::string target = dir.file("doc.pdf", "old content");
  std::vector<std::uint8_t> bytes(300000);
  // `i * 7` alone repeats every 256 bytes, and adding `i / 251` breaks that pattern: byte 0 is 0,
  // while byte 256 is 1792 + 1, stored as 1. A block copied from the wrong offset is therefore
  // noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // The span and the descriptor used below belong to this buffer, so it must outlive every call of
  // `save`. It is also filled before the file-size limit is set, so the limit hits only the save.
  fw::ByteBuffer mapped = fw::ByteBuffer::of_sealed_memfd(fw::os::sealed_memfd(bytes), bytes.size());
  // A valid descriptor that holds no file data. Given as the source, it makes the copy in the
  // kernel fail while the span still has the right bytes.
  fw::os::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto save = [&](int source) {
    fw::Invoke inv;
    inv.command = "save_file";
    inv.args = {{"path", target}};
    // The bytes travel beside the JSON arguments: `data` is absent from `args`, and this key says
    // which argument they stand for.
    inv.binary_key = "data";
    inv.binary = mapped.span();
    inv.binary_file = source;
    return invoke_handler(inv);
  };
  const std::string expected(bytes.begin(), bytes.end());
  // From the memory file, and from the mapped bytes where the kernel cannot copy from the file given.
  for (int source : {mapped.file(), folder.get()}) {
    // Resets the target, so the second round cannot pass on what the first one wrote.
    std::ofstream(target, std::ios::binary) << "old content";
    auto r = save(source);
    ASSERT_TRUE(r && !r->is_error()) << (r ? r->error_text() : "not handled");
    EXPECT_EQ(contents(target), expected);
  }

  std::ofstream(target, std::ios::binary) << "old content";
  auto r = under_1_kib_file_limit([&] { return save(mapped.file()); });
  ASSERT_TRUE(r && r->is_error());
  EXPECT_EQ(r->error_text(), "Failed to write file: File too large (os error 27)");
  EXPECT_EQ(contents(target), "old content");
  EXPECT_THAT(dir.names(), ElementsAre("doc.pdf"));
}

TEST(SaveFile, KeepsTheModeOfAnExistingFileAndGivesANewOneTheUmaskMode) {
  ScratchFolder dir;
  const std::string existing = dir.file("kept.pdf", "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  // The umask belongs to the process, so it is put back before any expectation is checked. A new
  // file asks for 0666: with 027 masked out that gives 0640, and with 0 it stays 0666. A
  // replacement created with a private mode such as 0600 would show in all three files.
  mode_t saved_umask = ::umask(027);
  json_of("save_file", {{"path", existing}, {"data", byte_array("new")}});
  json_of("save_file", {{"path", dir / "fresh.pdf"}, {"data", byte_array("new")}});
  ::umask(0);
  json_of("save_file", {{"path", dir / "open.pdf"}, {"data", byte_array("new")}});
  ::umask(saved_umask);

  auto mode = [](const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(existing), 0640u);
  EXPECT_EQ(mode(dir / "fresh.pdf"), 0640u);
  EXPECT_EQ(mode(dir / "open.pdf"), 0666u);
  EXPECT_EQ(contents(existing), "new");
}

TEST(SaveFile, ThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
  ScratchFolder dir;
  dir.folder("real");
  const std::string real = dir.file("real/doc.pdf", "old");
  // A relative link target is resolved from the folder holding the link, not from the working
  // directory. Renaming a new file onto the link's own path would replace the link, which the
  // is_symlink check would catch.
  fs::create_symlink("real/doc.pdf", dir / "link.pdf");
  json_of("save_file", {{"path", dir / "link.pdf"}, {"data", byte_array("new")}});
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(contents(real), "new");
  EXPECT_THAT(dir.names(), ElementsAre("link.pdf", "real"));
}

// --- get_file_name, get_parent_dir (the rule tables themselves are in test_path_rules) ---

TEST(PathCommands, AnswerTextByTheNativeRules) {
  EXPECT_EQ(json_of("get_file_name", {{"path", "/home/bob/Docs/"}}), "Docs");
  // The root and the empty path have no last component, so a fixed word is answered instead of an
  // error.
  EXPECT_EQ(json_of("get_file_name", {{"path", "/"}}), "Unknown");
  EXPECT_EQ(json_of("get_file_name", {{"path", ""}}), "Unknown");
  EXPECT_EQ(json_of("get_parent_dir", {{"path", "/home"}}), "/");
  EXPECT_EQ(json_of("get_parent_dir", {{"path", "/"}}), "/");
  // A path with no parent to name is answered unchanged, as the root is above.
  EXPECT_EQ(json_of("get_parent_dir", {{"path", "report.pdf"}}), "report.pdf");
}

// --- get_drives ---

TEST(GetDrives, TheRootComesFirstAndEveryDriveNamesItsMountPoint) {
  fw::Json drives = json_of("get_drives");
  ASSERT_GE(drives.size(), 1u);
  // Comparing the dumped text instead of the value also pins the order of the keys.
  EXPECT_EQ(drives[0].dump(), R"json({"name":"Disk (/)","path":"/","is_dir":true,"size":0})json");
  // Further drives depend on the machine running the test, so only the rules that hold for each of
  // them are checked.
  for (const fw::Json& d : drives) {
    SCOPED_TRACE(d.dump());
    EXPECT_EQ(d["name"], "Disk (" + d["path"].get<std::string>() + ")");
    EXPECT_EQ(d["is_dir"], true);
    EXPECT_EQ(d["size"], 0);
  }
}

TEST(GetDrives, VolumesComeFromTheMountTable) {
  // Rows as the kernel writes them, with a space as \040 and a backslash as \134 in octal. /mnt
  // counts as a volume itself, but /mntx only shares its first letters and /home/media has the
  // word in the wrong place. The last row has no newline, and the expected order is sorted, not
  // that of the table.
  const char* table =
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdc1 /run/media/bob/USB\\040STICK vfat rw 0 0\n"
      "/dev/sdb1 /media/bob/Backup ext4 rw 0 0\n"
      "/dev/sdd1 /mnt ext4 rw 0 0\n"
      "/dev/sde1 /mntx ext4 rw 0 0\n"
      "/dev/sdf1 /home/media ext4 rw 0 0\n"
      "/dev/sdb1 /media/bob/Backup ext4 rw 0 0\n"  // mounted over itself: still one drive
      "/dev/sdg1 /mnt/a\\134b ext4 rw 0 0";
  EXPECT_THAT(fw::os::volume_mount_points(table),
              ElementsAre("/media/bob/Backup", "/mnt", "/mnt/a\\b", "/run/media/bob/USB STICK"));
}

// --- list_directory ---

TEST(ListDirectory, KeepsFoldersAndPdfFilesAndLeavesOutDotAndDollarNames) {
  ScratchFolder dir;
  dir.folder("$Recycle.Bin");
  dir.folder(".git");
  dir.file("Notes.txt", "n");
  dir.file("b.PDF", "bb");
  dir.file("a.pdf", "aaa");
  dir.file(".hidden.pdf", "h");
  dir.folder("Zeta");
  fw::Json list = json_of("list_directory", {{"path", dir.path()}});
  // Seven entries were made. The two folders and the PDF whose names start with a dot or a dollar
  // sign are dropped, and so is the text file; the upper-case extension still counts.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Zeta");
  EXPECT_EQ(list[0]["is_dir"], true);
  EXPECT_EQ(list[1].dump(), fw::Json({{"name", "a.pdf"}, {"path", dir / "a.pdf"}, {"is_dir", false}, {"size", 3}}).dump());
  EXPECT_EQ(list[2]["name"], "b.PDF");
  EXPECT_EQ(list[2]["size"], 2);
  // A trailing separator is not doubled.
  EXPECT_EQ(json_of("list_directory", {{"path", dir.path() + "/"}})[0]["path"], dir / "Zeta");
}

TEST(ListDirectory, FoldersFirstThenLowerCasedNamesByteByByte) {
  ScratchFolder dir;
  dir.file("x.pdf");
  dir.file("abc.pdf");
  dir.file("ab.pdf");  // "." sorts before "c"
  dir.file("\xC3\x89" "b.pdf");  // Éb.pdf: after éa.pdf only when É is lower-cased too
  dir.file("\xC3\xA9" "a.pdf");  // éa.pdf
  dir.folder("abc");
  dir.folder("ab");  // a prefix sorts first
  // Grouped by what it is, not by its extension. Compared without lower-casing, "R" (0x52) would
  // put it ahead of "ab".
  dir.folder("Report.pdf");
  dir.folder("zz");
  EXPECT_THAT(listed_names(dir.path()), ElementsAre("ab", "abc", "Report.pdf", "zz", "ab.pdf", "abc.pdf", "x.pdf",
                                                    "\xC3\xA9" "a.pdf", "\xC3\x89" "b.pdf"));
}

TEST(ListDirectory, NamesEqualOnceLowerCasedKeepTheSystemsOrder) {
  ScratchFolder dir;
  // Every letter-case form of "abc.pdf": enough of them that an unstable sort would show.
  const std::string base = "abc.pdf";
  // Six letters give 64 masks, one bit per letter. `bit` moves on only at letters because the dot
  // is skipped first: mask 5 sets bits 0 and 2 and gives "AbC.pdf". The file system must tell
  // letter case apart for these to be 64 files.
  for (unsigned mask = 0; mask < 64; ++mask) {
    std::string name = base;
    for (unsigned bit = 0, i = 0; i < name.size(); ++i) {
      if (name[i] == '.') continue;
      if (mask & (1u << bit++)) name[i] = static_cast<char>(name[i] - 32);
    }
    dir.file(name);
  }
  // All the names compare equal, so the listing must match a plain read of the same folder.
  // Nothing may change in the folder between the two reads.
  std::vector<std::string> system_order;
  for (const auto& e : fw::os::read_directory(dir.path())) system_order.push_back(e.name);
  EXPECT_EQ(listed_names(dir.path()), system_order);
}

TEST(ListDirectory, LinksToFoldersAreFiles) {
  ScratchFolder dir;
  dir.folder("target");
  dir.file("target/real.pdf", "12345");
  fs::create_directory_symlink("target", dir / "x.pdf");
  // Not a folder, since links are not followed, and without a PDF extension, so it is left out.
  // The link "x.pdf" to the same folder is listed as a file.
  fs::create_directory_symlink("target", dir / "Docs");
  fs::create_symlink("target/real.pdf", dir / "linked.pdf");
  fw::Json list = json_of("list_directory", {{"path", dir.path()}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "target");
  EXPECT_EQ(list[1]["name"], "linked.pdf");
  EXPECT_EQ(list[1]["is_dir"], false);
  struct stat own {};
  ASSERT_EQ(::lstat((dir / "linked.pdf").c_str(), &own), 0);
  // A symbolic link's size is the length of its target text, here the 15 characters of
  // "target/real.pdf".
  EXPECT_EQ(list[1]["size"], own.st_size);  // the entry's own size, not the 5 bytes of the file it leads to
  EXPECT_NE(list[1]["size"], 5);
  EXPECT_EQ(list[2]["name"], "x.pdf");
  EXPECT_EQ(list[2]["is_dir"], false);
}

TEST(ListDirectory, NamesThatAreNotUtf8) {
  ScratchFolder dir;
  dir.folder("alpha");
  // The literal is split because a hex escape takes every hex digit that follows, and "d" is one.
  dir.folder("bad\xFF" "dir");
  dir.file("bad\xFE.pdf");
  dir.folder(".hid\xFF");
  fw::Json list = json_of("list_directory", {{"path", dir.path()}});
  // The ill-formed folder is kept under a placeholder name, while the ill-formed PDF is dropped. A
  // leading dot still hides a folder whose name is not UTF-8.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "alpha");
  EXPECT_EQ(list[1]["name"], "Unknown");
  // Only the bad byte is replaced in the path, by the three bytes of U+FFFD; the text around it
  // stays.
  EXPECT_EQ(list[1]["path"], dir / "bad\xEF\xBF\xBD" "dir");
  EXPECT_EQ(list[1]["is_dir"], true);
}

TEST(ListDirectory, EmptyAndFailedListings) {
  ScratchFolder dir;
  EXPECT_EQ(json_of("list_directory", {{"path", dir.folder("empty")}}), fw::Json::array());
  // Unlike reading and saving, a failed listing carries the system text with no prefix. An empty
  // path is reported as missing.
  EXPECT_EQ(error_of("list_directory", {{"path", dir / "missing"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of("list_directory", {{"path", ""}}), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of("list_directory", {{"path", dir.file("a.pdf")}}), "Not a directory (os error 20)");
}

TEST(ListDirectory, AnEnumerationThatKeepsFailingStillEnds) {
  using Kind = fw::os::DirStep::Kind;
  auto entry = [](const char* name) { return fw::os::DirStep{Kind::entry, {name}}; };
  const fw::os::DirStep failed{Kind::failed, {}};
  struct Case {
    std::vector<fw::os::DirStep> steps;  // then failures forever
    std::vector<std::string> kept;
  };
  // One failure between two entries is stepped over, so "b" is still kept. In the second case the
  // walk must have given up by the two failures in a row, before it reaches "never". The third
  // fails from the first step and yields nothing.
  for (const Case& c : std::vector<Case>{
           {{entry("a"), failed, entry("b"), fw::os::DirStep{Kind::end, {}}}, {"a", "b"}},
           {{entry("a"), failed, entry("b"), failed, failed, entry("never")}, {"a", "b"}},
           {{}, {}},
       }) {
    std::size_t i = 0;
    int calls = 0;
    auto kept = fw::os::collect_entries([&] {
      ++calls;
      // Once the steps run out this never reports an end, so a collector waiting for one would
      // loop forever. The bound on `calls` also rules out long retrying.
      return i < c.steps.size() ? c.steps[i++] : failed;
    });
    std::vector<std::string> names;
    for (const auto& e : kept) names.push_back(e.name);
    EXPECT_EQ(names, c.kept);
    EXPECT_LT(calls, 10);
  }
}

// --- the text helpers behind the listing ---

TEST(Unicode, LowerCasing) {
  struct Case {
    std::string in, out;
  };
  // The length in bytes can change either way: the Kelvin sign shrinks from three to one, and İ
  // grows from two to three. Sigma depends on its neighbours, so lower-casing one code point at a
  // time would not pass.
  for (const Case& c : std::vector<Case>{
           {"REPORT.PDF", "report.pdf"},
           {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},                  // ÀÉÎ
           {"\xD0\x9F\xD0\x94\xD0\xA4", "\xD0\xBF\xD0\xB4\xD1\x84"},                  // ПДФ
           {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                          // fullwidth A
           {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                  // Deseret, four bytes
           {"\xE2\x84\xAA", "k"},                                                     // Kelvin sign
           {"\xC4\xB0", "i\xCC\x87"},                                                 // İ: two code points
           {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},                  // ΣΑΣ: final sigma
           {"\xCE\xA3\xCE\x91\xCE\xA3.pdf", "\xCF\x83\xCE\xB1\xCF\x83.pdf"},          // "." does not end the word
           {"\xCE\xA3\xCE\x91\xCE\xA3" "A", "\xCF\x83\xCE\xB1\xCF\x83" "a"},          // not at a word's end
           {"\xCE\xA3", "\xCF\x83"},                                                  // alone
           {"bad\xFF\xC3", "bad\xFF\xC3"},                                            // ill-formed bytes kept
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fw::os::to_lower(c.in), c.out);
  }
}

// Every scalar value, alone and at a word's end, against ICU's own full lower-casing of the same text in
// UTF-16: the UTF-8 handling around ICU loses, splits or adds nothing anywhere.
TEST(Unicode, LowerCasingAgreesWithIcuOnEveryScalarValue) {
  auto icu_lower = [](const std::u16string& in) {
    // Leaves room for growth, since one unit can become several. The result is cut to the length
    // ICU returns.
    std::u16string out(in.size() * 3 + 4, u'\0');
    // Has to be set before the call: ICU functions do nothing when they are handed a status that
    // already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                   static_cast<int32_t>(in.size()), "", &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
  auto utf16 = [](char32_t cp) {
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    // Splits a code point above U+FFFF into a surrogate pair. For U+10400 the offset is 0x400,
    // whose upper bits give 0xD801 and lower bits 0xDC00.
    return std::u16string{static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                          static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
  };
  auto utf8 = [](const std::u16string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      char32_t cp = in[i];
      // Undoes the split and steps over the second unit. It relies on each high surrogate being
      // followed by a low one, which holds for text built by `utf16` and lower-cased by ICU.
      if (cp >= 0xD800 && cp < 0xDC00) cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
      fw::os::append_utf8(out, cp);
    }
    return out;
  };
  int differ = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // The leading letter puts the code point at a word's end: Σ alone becomes σ, but after "A" it
    // becomes ς.
    for (const std::u16string& text : {utf16(cp), u"A" + utf16(cp)}) {
      // The counter moves only on a mismatch, because `&&` evaluates it second. The first five are
      // printed and the rest only counted, which keeps a broad failure readable.
      if (fw::os::to_lower(utf8(text)) != utf8(icu_lower(text)) && ++differ <= 5) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp) << " in " << text.size() << " UTF-16 units";
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(Unicode, IllFormedUtf8IsReplacedByMaximalSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // Bytes that could begin a valid sequence share one replacement, as E2 82 does. After ED only 80
  // to 9F may follow, and after F4 only 80 to 8F, so in those rows the first byte already stands
  // alone and each later one gets its own replacement.
  for (const Case& c : std::vector<Case>{
           {"plain \xC3\xA9", "plain \xC3\xA9"},
           {"a\xFF" "b", "a" + r + "b"},
           {"\xE2\x82" "x", r + "x"},            // a cut three-byte sequence is one subpart
           {"\xC0\xAF", r + r},                  // overlong form: each byte on its own
           {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
           {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
           {"\xF0\x9F\x98", r},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fw::os::replace_invalid_utf8(c.in), c.out);
    // Ties the two helpers together: a text is valid exactly when replacing changes nothing in it.
    EXPECT_EQ(fw::os::is_valid_utf8(c.in), c.in == c.out);
  }
}

// --- get_pending_files, list_system_certificates ---

TEST(GetPendingFiles, AnswersTheQueueOnceInOrder) {
  fw::StateRegistry state;
  // The same registry serves both calls, so the second sees what the first left. The repeated name
  // must survive: the queue neither sorts nor removes duplicates.
  state.manage<PendingFiles>(std::vector<std::string>{"b.pdf", "/docs/a.PDF", "b.pdf"});
  auto first = call("get_pending_files", fw::Json::object(), &state);
  auto second = call("get_pending_files", fw::Json::object(), &state);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->value().dump(), R"(["b.pdf","/docs/a.PDF","b.pdf"])");
  EXPECT_EQ(second->value(), fw::Json::array());
}

TEST(GetPendingFiles, AHandOffJoinsTheQueueOnlyUntilItIsDrained) {
  PendingFiles pending({"start.pdf"});
  EXPECT_TRUE(pending.add_if_not_drained({"early.pdf", "early2.pdf"}));
  EXPECT_THAT(get_pending_files(pending), ElementsAre("start.pdf", "early.pdf", "early2.pdf"));
  // False tells the caller that the files were not taken, and the next line confirms that they
  // were not queued either.
  EXPECT_FALSE(pending.add_if_not_drained({"late.pdf"}));
  EXPECT_THAT(get_pending_files(pending), ElementsAre());
}

TEST(ListSystemCertificates, IsDispatchedToTheListerBesideTheExecutable) {
  // The test executable has no lister beside it.
  EXPECT_EQ(error_of("list_system_certificates", fw::Json::object()), "Failed to execute PowerShell: program not found");
}

}  // namespace
}  // namespace ostrel
