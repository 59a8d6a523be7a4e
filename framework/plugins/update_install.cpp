#include "framework/plugins/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "framework/os/error_text.hpp"
#include "framework/os/unique_fd.hpp"
#include "framework/plugins/package_archive.hpp"

namespace ostrel::fw::update {

namespace {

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

// The new executable's file beside the installed one, removed again unless it was put in place.
class StagedFile {
 public:
  explicit StagedFile(const std::string& folder) : path_(folder + "/.ostrel-update-XXXXXX") {
    int fd = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) {
      throw InstallError("the install folder " + folder + " cannot take the new executable: " +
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
  void placed() { placed_ = true; }

 private:
  std::string path_;
  os::UniqueFd fd_;
  bool placed_ = false;
};

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) throw InstallError("the download could not be stored: " + os::system_error_text(errno));
    if (w == 0) throw InstallError("the download could not be stored: failed to write whole buffer");
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void download_and_install(const UpdateOffer& offer, const PublicKey& key, const std::string& installed_path,
                          const std::string& executable_name, const DownloadEvents& events,
                          const HttpsLimits& limits, const std::atomic<bool>* cancel) {
  const Signature signature = parse_signature(offer.signature);
  struct stat installed{};
  if (::stat(installed_path.c_str(), &installed) != 0) {
    throw InstallError("the installed executable " + installed_path + " cannot be found: " + os::system_error_text(errno));
  }
  // Taken before the download, so an install folder we cannot write to fails at once.
  StagedFile staged(folder_of(installed_path));
  os::UniqueFd download = anonymous_temp_file();

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  DownloadSink sink;
  sink.started = [&](std::optional<std::uint64_t> length) {
    announced = length;
    if (events.started) events.started(length);
  };
  sink.chunk = [&](const char* data, std::size_t n) {
    write_all(download.get(), data, n);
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
  extract_executable(download.get(), executable_name, staged.fd());

  // The new file takes the installed one's permissions and is on disk before it replaces it.
  if (::fchmod(staged.fd(), (installed.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0 || ::fsync(staged.fd()) != 0) {
    throw InstallError("the new executable could not be written: " + os::system_error_text(errno));
  }
  if (::rename(staged.path().c_str(), installed_path.c_str()) != 0) {
    throw InstallError("the new executable could not replace " + installed_path + ": " + os::system_error_text(errno));
  }
  staged.placed();
  if (os::UniqueFd dir{::open(folder_of(installed_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) {
    ::fsync(dir.get());
  }
}

}  // namespace ostrel::fw::update
