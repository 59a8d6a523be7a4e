#pragma once
// Download, verification and installation of one offered update.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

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

// Downloads the offered package into a temporary file, verifies its signature with `key`, unpacks the
// file named `executable_name` beside `installed_path` and renames it over that path. Any failure throws
// with a text for the page and leaves the installed executable as it was.
void download_and_install(const UpdateOffer& offer, const PublicKey& key, const std::string& installed_path,
                          const std::string& executable_name, const DownloadEvents& events,
                          const HttpsLimits& limits, const std::atomic<bool>* cancel);

}  // namespace ostrel::fw::update
