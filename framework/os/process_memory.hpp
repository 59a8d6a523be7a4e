#pragma once
// When the web process asks its script heap for a full collection, by its own anonymous memory.
// Header-only: the web process module includes it without the host's libraries.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::fw::os {

// The RssAnon figure of a /proc/<pid>/status text, in KiB; none when the text has no such line.
inline std::optional<std::size_t> anonymous_resident_kib(std::string_view status) {
  constexpr std::string_view kKey = "RssAnon:";
  for (std::size_t at = 0; at < status.size();) {
    std::size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    std::size_t kib = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
    if (ec != std::errc() || ptr == line.data()) return std::nullopt;
    return kib;
  }
  return std::nullopt;
}

// This process's own RssAnon, in KiB; none when /proc cannot tell.
inline std::optional<std::size_t> own_anonymous_resident_kib() {
  std::ifstream in("/proc/self/status");
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return anonymous_resident_kib(status);
}

// When to collect: once the memory reaches a floor, and after a collection only once it has grown by
// a margin over what the collection left, so that memory that is live is not collected again and
// again for nothing. The memory is fed in at a steady pace.
class CollectionPolicy {
 public:
  CollectionPolicy(std::size_t floor_kib, std::size_t margin_kib) : floor_(floor_kib), margin_(margin_kib), limit_(floor_kib) {}

  // The memory now; answers whether to collect.
  bool should_collect(std::size_t kib) {
    if (collected_) {
      // What the collection asked for at the last reading left.
      collected_ = false;
      limit_ = std::max(floor_, kib + margin_);
      return false;
    }
    if (kib >= limit_) {
      collected_ = true;
      return true;
    }
    // The memory went down on its own: the bar comes down with it.
    limit_ = std::max(floor_, std::min(limit_, kib + margin_));
    return false;
  }

 private:
  std::size_t floor_;
  std::size_t margin_;
  std::size_t limit_;
  bool collected_ = false;
};

}  // namespace ostrel::fw::os
