#pragma once
// The update feed: the request address and the release description it answers.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/config.hpp"

namespace ostrel::fw::update {

class FeedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the feed offers for this platform, when it is newer than the running version.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;        // the package (.tar.gz)
  std::string signature;  // Base64 of its minisign signature file
};

// This build's names in the request and the release description.
std::string_view target_name();  // "linux"
std::string_view arch_name();    // "x86_64"

// The endpoint with "{{target}}", "{{arch}}" and "{{current_version}}" filled in.
std::string request_url(std::string endpoint, std::string_view current_version);

std::optional<SemVer> parse_semver(std::string_view text);
// Semantic-version precedence: negative, zero or positive; build metadata is ignored.
int compare_semver(const SemVer& a, const SemVer& b);

// Reads a 200 answer of the feed: nullopt when its version is not newer than `current_version`.
// Throws FeedError for a description that cannot be used.
std::optional<UpdateOffer> read_release(std::string_view json_text, const std::string& current_version);

}  // namespace ostrel::fw::update
