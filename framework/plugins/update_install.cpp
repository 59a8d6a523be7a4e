#include "framework/plugins/update_install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "framework/os/child_process.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/random.hpp"
#include "framework/os/unique_fd.hpp"
#include "framework/plugins/package_archive.hpp"

namespace ostrel::fw::update {

namespace {

constexpr std::string_view kLeftoverPrefix = ".ostrel-update-";
constexpr int kVersionSeconds = 20;
constexpr std::size_t kVersionOutputLimit = 65536;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file in the temporary folder that has no name, so nothing is left behind whatever happens.
os::UniqueFd anonymous_temp_file() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/ostrel-update-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    throw InstallError("no temporary file for the download in " + dir + ": " + os::system_error_text(errno));
  }
  return os::UniqueFd(fd);
}

// What mkostemp puts after the prefix: six letters or digits.
bool is_leftover_name(std::string_view name) {
  if (!name.starts_with(kLeftoverPrefix) || name.size() != kLeftoverPrefix.size() + 6) return false;
  for (char c : name.substr(kLeftoverPrefix.size())) {
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A new file beside the one it will replace, removed again unless it was put in place.
class StagedFile {
 public:
  StagedFile(std::string target, mode_t mode) : target_(std::move(target)), mode_(mode) {
    path_ = folder_of(target_) + "/" + std::string(kLeftoverPrefix) + "XXXXXX";
    int fd = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) {
      throw InstallError("the install folder " + folder_of(target_) + " cannot take the new files: " +
                         os::system_error_text(errno));
    }
    fd_ = os::UniqueFd(fd);
  }
  ~StagedFile() {
    if (!placed_) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  void placed() { placed_ = true; }

  // The file gets its mode and is on disk; its descriptor is closed, so it can be run.
  void finish() {
    if (::fchmod(fd_.get(), mode_) != 0 || ::fsync(fd_.get()) != 0) {
      throw InstallError("the new " + target_ + " could not be written: " + os::system_error_text(errno));
    }
    fd_ = os::UniqueFd();
  }

 private:
  std::string target_;
  mode_t mode_;
  std::string path_;
  os::UniqueFd fd_;
  bool placed_ = false;
};

// A second name for `target` in its folder, of the leftover form, so the next start sweeps it.
std::string backup_link(const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = folder_of(target) + "/" + std::string(kLeftoverPrefix);
    for (std::uint8_t b : os::random_bytes(6)) name += kChars[b % 62];
    if (::link(target.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) {
      throw InstallError("the old " + target + " could not be kept aside: " + os::system_error_text(errno));
    }
  }
  throw InstallError("the old " + target + " could not be kept aside: no free name");
}

void sync_folder(const std::string& folder) {
  if (os::UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) ::fsync(dir.get());
}

bool exists(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The folders the host looks in for the web process module, beside the executable first.
std::vector<std::string> module_folders(const std::string& folder) {
  namespace fs = std::filesystem;
  return {(fs::path(folder) / "web-extensions").lexically_normal().string(),
          (fs::path(folder) / OSTREL_WEB_EXTENSIONS_RELATIVE).lexically_normal().string()};
}

// Where the module the running program uses is, else where it would be looked for; empty when neither
// folder exists, and a program without the module runs all the same.
std::string module_target(const std::string& folder) {
  struct stat st{};
  const std::vector<std::string> folders = module_folders(folder);
  for (const std::string& dir : folders) {
    if (exists(dir + "/" + kWebModuleName, st) && S_ISREG(st.st_mode)) return dir + "/" + kWebModuleName;
  }
  for (const std::string& dir : folders) {
    if (exists(dir, st) && S_ISDIR(st.st_mode)) return dir + "/" + kWebModuleName;
  }
  return {};
}

// Renames the staged files over their targets, all or none: each target first gets a second name, so a
// failure part-way puts the earlier ones back.
InstalledUpdate place(std::vector<StagedFile*>& staged) {
  InstalledUpdate done;
  try {
    for (StagedFile* s : staged) {
      struct stat st{};
      InstalledUpdate::Replaced r{s->target(), exists(s->target(), st) ? backup_link(s->target()) : std::string()};
      if (::rename(s->path().c_str(), s->target().c_str()) != 0) {
        const int err = errno;
        if (!r.backup.empty()) ::unlink(r.backup.c_str());
        throw InstallError("the new file could not replace " + s->target() + ": " + os::system_error_text(err));
      }
      s->placed();
      done.replaced.push_back(std::move(r));
    }
  } catch (const InstallError& e) {
    const std::string failed = roll_back(done);
    throw InstallError(std::string(e.what()) + (failed.empty() ? "" : "; " + failed));
  }
  for (StagedFile* s : staged) sync_folder(folder_of(s->target()));
  return done;
}

}  // namespace

std::string roll_back(const InstalledUpdate& update) {
  std::string failures;
  for (auto it = update.replaced.rbegin(); it != update.replaced.rend(); ++it) {
    const bool ok = it->backup.empty() ? ::unlink(it->target.c_str()) == 0
                                       : ::rename(it->backup.c_str(), it->target.c_str()) == 0;
    if (!ok) {
      if (!failures.empty()) failures += "; ";
      failures += it->target + " could not be put back: " + os::system_error_text(errno);
    }
  }
  return failures;
}

void sweep_leftovers(const std::string& installed_path) {
  const std::string folder = folder_of(installed_path);
  std::vector<std::string> folders = module_folders(folder);
  folders.insert(folders.begin(), folder);
  for (const std::string& dir : folders) {
    os::UniqueFd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd) continue;
    DIR* d = ::fdopendir(::dup(fd.get()));
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (is_leftover_name(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
      // Only our own regular files: another user's install in a shared folder is not ours to touch.
      struct stat st{};
      if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid()) {
        ::unlinkat(fd.get(), name.c_str(), 0);
      }
    }
  }
}

std::string program_version(const std::string& program, int seconds) {
  os::ChildOutput child;
  try {
    // A version is a line; what a program prints beside it on standard error counts towards the limit too.
    child = os::run_child(program, {"--version"}, kVersionOutputLimit, std::chrono::seconds(seconds));
  } catch (const os::ChildError& e) {
    if (e.reason() == os::ChildError::Reason::time_limit) {
      throw InstallError("the new program did not answer its version within " + std::to_string(seconds) + " s");
    }
    throw InstallError(std::string("the new program does not start on this machine: ") + e.what());
  }
  if (child.exit_code != 0) {
    throw InstallError("the new program does not start on this machine: asked for its version, it " +
                       (child.signal != 0 ? "was ended by signal " + std::to_string(child.signal)
                                          : "ended with exit code " + std::to_string(child.exit_code)));
  }
  std::string out = std::move(child.out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

InstalledUpdate download_and_install(const UpdateOffer& offer, const PublicKey& key, const std::string& installed_path,
                                     const std::string& executable_name, const DownloadEvents& events,
                                     const HttpsLimits& limits, const std::atomic<bool>* cancel) {
  const Signature signature = parse_signature(offer.signature);
  // Nothing is fetched for a package that this key cannot have signed.
  if (signature.key_id != key.key_id) {
    throw InstallError("the update was not installed: the package is signed with key " + key_id_text(signature.key_id) +
                       ", not with Ostrel's update key " + key_id_text(key.key_id));
  }
  const std::optional<SemVer> offered = parse_semver(offer.version);
  const std::optional<SemVer> running = parse_semver(offer.current_version);
  if (!offered || !running) throw InstallError("the offered or the running version is not a semantic version");

  struct stat installed{};
  if (::stat(installed_path.c_str(), &installed) != 0) {
    throw InstallError("the installed executable " + installed_path + " cannot be found: " + os::system_error_text(errno));
  }
  sweep_leftovers(installed_path);

  // Taken before the download, so an install folder we cannot write to fails at once.
  const std::string folder = folder_of(installed_path);
  const mode_t exe_mode = (installed.st_mode & 07777) | S_IRUSR | S_IXUSR;
  StagedFile exe(installed_path, exe_mode);
  struct stat st{};
  const std::string certs_target = folder + "/" + kListCertsName;
  StagedFile certs(certs_target, exists(certs_target, st) ? (st.st_mode & 07777) : exe_mode);
  const std::string module_path = module_target(folder);
  std::optional<StagedFile> module;
  // The module's folder may be one the user cannot write: that matters only for a package that carries
  // it, whose bytes then go nowhere and whose install is refused.
  std::string module_error;
  os::UniqueFd nowhere;
  if (!module_path.empty()) {
    try {
      module.emplace(module_path, exists(module_path, st) ? (st.st_mode & 07777) : 0644);
    } catch (const InstallError& e) {
      module_error = e.what();
      nowhere = os::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    }
  }
  os::UniqueFd download = anonymous_temp_file();

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  DownloadSink sink;
  sink.started = [&](std::optional<std::uint64_t> length) {
    announced = length;
    if (events.started) events.started(length);
  };
  sink.chunk = [&](const char* data, std::size_t n) {
    try {
      os::write_all(download.get(), std::span(reinterpret_cast<const std::uint8_t*>(data), n));
    } catch (const std::exception& e) {
      throw InstallError(std::string("the download could not be stored: ") + e.what());
    }
    received += n;
    if (events.progress) events.progress(n);
  };
  https_download(offer.url, limits, sink, cancel);
  if (announced && received != *announced) {
    throw InstallError("the download ended after " + std::to_string(received) + " of " + std::to_string(*announced) +
                       " bytes");
  }
  if (events.finished) events.finished();

  try {
    verify_file(key, signature, download.get());
  } catch (const VerifyError& e) {
    throw InstallError(std::string("the update was not installed: ") + e.what());
  }
  std::vector<PackageMember> members{{executable_name, exe.fd()}, {kListCertsName, certs.fd()}};
  if (!module_path.empty()) members.push_back({kWebModuleName, module ? module->fd() : nowhere.get()});
  extract_members(download.get(), members);
  if (!members[0].found) throw ArchiveError("the package holds no \"" + executable_name + "\" at its top level");
  if (!module && members.size() > 2 && members[2].found) throw InstallError(module_error);

  std::vector<StagedFile*> staged{&exe};
  if (members[1].found) staged.push_back(&certs);
  if (module && members[2].found) staged.push_back(&*module);
  for (StagedFile* s : staged) s->finish();

  // The new program itself says which version it is, and so that it starts here at all.
  const std::string version = program_version(exe.path(), kVersionSeconds);
  if (version != offer.version) {
    throw InstallError("the package holds version \"" + version + "\", not the offered " + offer.version);
  }
  if (compare_semver(*offered, *running) <= 0) {
    throw InstallError("the package's version " + version + " is not newer than the running " + offer.current_version);
  }
  // The executable goes last: until it is in place the old one starts with its own companions' names.
  std::rotate(staged.begin(), staged.begin() + 1, staged.end());
  return place(staged);
}

}  // namespace ostrel::fw::update
