// The file-system plugin. Every path command meets the global path scope first and a refused path is
// answered without touching the file system. Ostrel's scope is empty both ways, so in this application
// every command answers "… is outside the folders the page may reach"; the page reads and writes through the host's own commands.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "framework/app_handle.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/fs_scope.hpp"
#include "framework/plugins/named_plugin.hpp"

namespace ostrel::fw {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Reports close's own result: some file systems report a failed write only there.
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Thrown inside a command body for a failed system call; answered as its text.
struct OsFailure {
  int code;
};

std::string os_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

const Json* options_of(const Invoke& inv) {
  if (!inv.args.is_object() || !inv.args.contains("options") || inv.args["options"].is_null()) return nullptr;
  const Json& o = inv.args["options"];
  if (!o.is_object()) throw InvalidArgs(invalid_args_text("options", inv.command, "must be an object"));
  return &o;
}

bool option_bool(const Invoke& inv, const char* key, bool fallback) {
  const Json* o = options_of(inv);
  if (!o || !o->contains(key) || (*o)[key].is_null()) return fallback;
  if (!(*o)[key].is_boolean()) {
    throw InvalidArgs(invalid_args_text("options", inv.command, std::string("needs `") + key + "` to be true or false"));
  }
  return (*o)[key].get<bool>();
}

std::optional<std::uint64_t> option_uint(const Invoke& inv, const char* key) {
  const Json* o = options_of(inv);
  if (!o || !o->contains(key) || (*o)[key].is_null()) return std::nullopt;
  if (!(*o)[key].is_number_unsigned() && !((*o)[key].is_number_integer() && (*o)[key].get<std::int64_t>() >= 0)) {
    throw InvalidArgs(invalid_args_text("options", inv.command, std::string("needs `") + key + "` to be a whole number of 0 or more"));
  }
  return (*o)[key].get<std::uint64_t>();
}

std::int64_t millis(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

Bytes read_fd(int fd, std::uint64_t offset, std::optional<std::uint64_t> length) {
  Bytes out;
  if (offset > 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw OsFailure{errno};
  std::uint8_t buf[1 << 16];
  while (!length || out.size() < *length) {
    std::size_t want = sizeof buf;
    if (length) want = std::min<std::uint64_t>(want, *length - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OsFailure{errno};
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Bytes read_path(const std::string& path, std::uint64_t offset = 0, std::optional<std::uint64_t> length = {}) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw OsFailure{errno};
  return read_fd(fd.get(), offset, length);
}

void write_path(const std::string& path, std::span<const std::uint8_t> data, bool append, bool create, bool create_new) {
  int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  if (create || create_new) flags |= O_CREAT;
  if (create_new) flags |= O_EXCL;
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) throw OsFailure{errno};
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OsFailure{errno};
    done += static_cast<std::size_t>(n);
  }
  if (fd.close() != 0) throw OsFailure{errno};
}

void make_dir(const std::string& path, bool recursive, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return;
  int err = errno;
  if (!recursive) throw OsFailure{err};
  struct stat st{};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  if (err != ENOENT) throw OsFailure{err};
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) throw OsFailure{err};
  make_dir(path.substr(0, slash), true, mode);
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw OsFailure{errno};
}

Json list_dir(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) throw OsFailure{errno};
  Json out = Json::array();
  for (;;) {
    errno = 0;
    dirent* e = readdir(dir.get());
    if (!e) {
      if (errno != 0) throw OsFailure{errno};
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat link{}, target{};
    std::string full = path + (path.ends_with('/') ? "" : "/") + name;
    bool is_link = lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    bool resolved = ::stat(full.c_str(), &target) == 0;
    out.push_back({{"name", name},
                   {"isDirectory", resolved && S_ISDIR(target.st_mode)},
                   {"isFile", resolved && S_ISREG(target.st_mode)},
                   {"isSymlink", is_link}});
  }
  return out;
}

Json stat_record(const std::string& path) {
  struct stat st{}, link{};
  if (::stat(path.c_str(), &st) != 0) throw OsFailure{errno};
  bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  return {{"isFile", S_ISREG(st.st_mode)},
          {"isDirectory", S_ISDIR(st.st_mode)},
          {"isSymlink", is_link},
          {"size", static_cast<std::uint64_t>(st.st_size)},
          {"mtime", millis(st.st_mtim)},
          {"atime", millis(st.st_atim)},
          {"mode", static_cast<std::uint32_t>(st.st_mode)},
          {"readonly", (st.st_mode & 0222) == 0}};
}

// The path with links resolved as far as it exists: the longest existing prefix through realpath and the
// rest appended, so a link inside an allowed folder cannot lead the command outside it.
std::optional<std::string> resolved_path(const std::string& normal) {
  std::string head = normal, tail;
  for (;;) {
    char buf[PATH_MAX];
    if (realpath(head.c_str(), buf)) return normalize_absolute_path(std::string(buf) + tail);
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    auto slash = head.find_last_of('/');
    if (slash == std::string::npos || head == "/") return std::nullopt;
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

class FsPlugin final : public NamedPlugin {
 public:
  FsPlugin() : NamedPlugin("fs") {}

  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    static const char* const kPathCommands[] = {"mkdir", "read_dir", "read_file", "read_text_file",
                                                "read_text_file_lines", "exists", "read", "stat", "write"};
    if (command == "read_text_file_lines_next") {
      respond(next_line(inv));
      return true;
    }
    bool known = false;
    for (const char* c : kPathCommands) known = known || command == c;
    if (!known) return false;

    const std::string path = inv.arg_string("path");
    // Every argument is read before the scope answers, so a malformed call is refused as such.
    // A view of the received bytes (or of the checked JSON array in `storage`), not another copy.
    Bytes storage;
    std::span<const std::uint8_t> data;
    if (command == "write") data = inv.arg_byte_view("data", storage);
    (void)options_of(inv);

    std::optional<std::string> target = permitted(inv, path);
    if (!target) {
      respond(CommandResult::error(path + " is outside the folders the page may reach"));
      return true;
    }
    try {
      respond(run(command, inv, *target, data));
    } catch (const OsFailure& f) {
      respond(CommandResult::error(os_text(f.code) + ": " + path));
    }
    return true;
  }

 private:
  // The path to act on, or nullopt when the scope refuses it. The lexical check comes first and needs no
  // file-system access; only a path it allows is resolved through its links and checked again.
  static std::optional<std::string> permitted(const Invoke& inv, const std::string& path) {
    const GlobalScope* data = inv.app && inv.app->context().authority ? inv.app->context().authority->global_scope("fs") : nullptr;
    if (!data || data->allowed.empty()) return std::nullopt;
    PathScope scope(*data, scope_variables(inv.app->context().config.identifier));
    std::optional<std::string> normal = normalize_absolute_path(path);
    if (!normal || !scope.allows(*normal)) return std::nullopt;
    std::optional<std::string> real = resolved_path(*normal);
    if (!real || !scope.allows(*real)) return std::nullopt;
    return real;
  }

  CommandResult run(const std::string& command, const Invoke& inv, const std::string& path, std::span<const std::uint8_t> data) {
    if (command == "exists") {
      struct stat st{};
      if (::stat(path.c_str(), &st) == 0) return CommandResult::json(true);
      if (errno == ENOENT || errno == ENOTDIR) return CommandResult::json(false);
      throw OsFailure{errno};
    }
    if (command == "stat") return CommandResult::json(stat_record(path));
    if (command == "read_dir") return CommandResult::json(list_dir(path));
    if (command == "read_file") return CommandResult::bytes(read_path(path));
    if (command == "read") {
      return CommandResult::bytes(read_path(path, option_uint(inv, "offset").value_or(0), option_uint(inv, "length")));
    }
    if (command == "read_text_file") {
      Bytes b = read_path(path);
      return CommandResult::json(std::string(b.begin(), b.end()));
    }
    if (command == "read_text_file_lines") {
      auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
      if (!*in) throw OsFailure{errno ? errno : EIO};
      int rid = next_rid_++;
      lines_.emplace(rid, std::move(in));
      return CommandResult::json(rid);
    }
    if (command == "mkdir") {
      auto mode = option_uint(inv, "mode").value_or(0777);
      make_dir(path, option_bool(inv, "recursive", false), static_cast<mode_t>(mode & 07777));
      return CommandResult::null();
    }
    // write
    write_path(path, data, option_bool(inv, "append", false), option_bool(inv, "create", true),
               option_bool(inv, "createNew", false));
    return CommandResult::null();
  }

  // The next line of a reader opened by read_text_file_lines, without its line end; null at the end,
  // which also releases the reader.
  CommandResult next_line(const Invoke& inv) {
    const Json& rid = inv.arg_json("rid");
    if (!rid.is_number_integer()) {
      throw InvalidArgs(invalid_args_text("rid", inv.command, "must be a whole number"));
    }
    auto it = lines_.find(rid.get<int>());
    if (it == lines_.end()) return CommandResult::error("unknown resource id " + rid.dump());
    std::string line;
    if (!std::getline(*it->second, line)) {
      lines_.erase(it);
      return CommandResult::null();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return CommandResult::json(line);
  }

  std::map<int, std::unique_ptr<std::ifstream>> lines_;
  int next_rid_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace ostrel::fw
