#pragma once
// HTTPS GET with libcurl for the update plugin: HTTPS only, certificates always verified against the
// system's CA store, time limits on every request. Failures throw HttpsError with a text for the page.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrel::fw::update {

class HttpsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpsLimits {
  long connect_seconds = 15;
  long total_seconds = 0;  // 0: no limit on the whole transfer
  long stall_seconds = 30; // a transfer that moves no byte for this long is given up
  std::uint64_t max_bytes = 0;  // downloads: a larger body is refused, announced or not; 0: no limit
};

struct TextResponse {
  long status = 0;
  std::string body;
};

// Throws HttpsError unless `url` is an https:// address.
void require_https(const std::string& url);

// A GET whose body is kept in memory, at most `max_bytes` of it. `cancel`, when set, ends it early.
TextResponse https_get_text(const std::string& url, const HttpsLimits& limits, std::size_t max_bytes,
                            const std::atomic<bool>* cancel = nullptr);

struct DownloadSink {
  // Once the response headers are in: the announced size, when the server gave one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Each piece of the body as it arrives, in order.
  std::function<void(const char* data, std::size_t size)> chunk;
};

// A GET whose body goes to `sink`; only a 200 answer with its whole body completes. `cancel`, when set,
// ends the transfer early with an error.
void https_download(const std::string& url, const HttpsLimits& limits, const DownloadSink& sink,
                    const std::atomic<bool>* cancel);

}  // namespace ostrel::fw::update
