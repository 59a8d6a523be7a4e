#pragma once
// Download, verification and installation of one offered update.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/plugins/https_client.hpp"
#include "framework/plugins/minisign.hpp"
#include "framework/plugins/update_feed.hpp"

namespace ostrel::fw::update {

class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called on the working thread, in this order: started once, progress zero or more times, finished once
// (when the whole package has arrived, before verification).
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// What an install replaced: each file put in place and the old one's second name beside it (empty when
// there was none), kept until the new program runs, so a failed restart can put the old files back.
struct InstalledUpdate {
  struct Replaced {
    std::string target;
    std::string backup;
  };
  std::vector<Replaced> replaced;
};

// Puts back the files an install replaced, byte for byte (the old ones were never rewritten). Returns
// the failures' texts, empty when all went back.
std::string roll_back(const InstalledUpdate& update);

// Removes the `.ostrel-update-XXXXXX` files of ours that an interrupted or finished install left beside
// the executable at `installed_path` and beside the web process module.
void sweep_leftovers(const std::string& installed_path);

// The companions a package may carry with `executable_name`, by their names in the package.
inline constexpr const char* kListCertsName = "ostrel-list-certs";
inline constexpr const char* kWebModuleName = "libostrel-bytes-bridge.so";

// Downloads the offered package into a temporary file (after checking that its signature is of `key`),
// verifies the signature, unpacks the file named `executable_name` and the companions it carries beside
// the files they replace, runs the new executable with "--version" and requires it to answer the offered
// version, newer than `offer.current_version`, and then renames them over the installed files, all or
// none. Any failure throws with a text for the page and leaves the installed files as they were.
InstalledUpdate download_and_install(const UpdateOffer& offer, const PublicKey& key, const std::string& installed_path,
                                     const std::string& executable_name, const DownloadEvents& events,
                                     const HttpsLimits& limits, const std::atomic<bool>* cancel);

// What `program --version` printed, trimmed; throws InstallError when it cannot start, fails or takes
// longer than `seconds`.
std::string program_version(const std::string& program, int seconds);

}  // namespace ostrel::fw::update
