/*
 * Fetches a text or a package over HTTPS, blocking the calling thread until the transfer ends.
 * Both public calls get a configured handle from open_request, add their own callbacks and run
 * curl_easy_perform. The callbacks cannot throw through libcurl's C code, so they note the reason
 * in a job record on the caller's stack and stop the transfer by their return value. Afterwards
 * the caller turns that record and the curl code into one HttpsError, checking the most specific
 * cause first.
 */
#include "framework/plugins/https_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace ostrel::fw::update {

namespace {

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

// curl_easy_init would otherwise do the global set-up itself, which is not thread-safe in every
// libcurl build; call_once lets requests start from several threads.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Keeps scheme and host and cuts from the first "/" after them, which keeps the path out of error
// texts. Without such a slash `end` is npos and the whole text is returned.
std::string host_part(const std::string& url) {
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  const std::size_t end = url.find('/', start + 3);
  return url.substr(0, end);
}

// The same handle set-up for every request; verification of peer and host stay libcurl's defaults (on).
CurlHandle open_request(const std::string& url, const HttpsLimits& limits, char* error_buffer) {
  require_https(url);
  global_init();
  CurlHandle c(curl_easy_init());
  if (!c) throw HttpsError("the HTTPS client could not be started");
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  // libcurl keeps this pointer, so the buffer needs CURL_ERROR_SIZE bytes and must outlive the
  // handle. Both callers declare it before the handle, which is therefore destroyed first.
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they need the same restriction: one that leads to plain HTTP fails
  // instead of downgrading the transfer.
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, "Ostrel-Updater");
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  if (limits.total_seconds > 0) curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, limits.total_seconds);
  // The two low-speed options work as a pair: a transfer averaging under 1 byte per second for
  // stall_seconds ends with CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  // The CA bundle the system's OpenSSL programs use: the standard variables name it when the store has
  // been moved, else libcurl's built-in system bundle applies.
  for (const char* var : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    if (const char* file = std::getenv(var); file && *file) {
      curl_easy_setopt(c.get(), CURLOPT_CAINFO, file);
      break;
    }
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(c.get(), CURLOPT_CAPATH, dir);
  return c;
}

// libcurl does not fill the buffer for every error, hence the fallback to the general text for the
// code.
[[noreturn]] void fail(const std::string& url, CURLcode code, const char* error_buffer) {
  std::string why = error_buffer && *error_buffer ? error_buffer : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) why = "no answer in time (" + why + ")";
  throw HttpsError(host_part(url) + " could not be reached: " + why);
}

struct TextJob {
  std::string* body;
  std::size_t max;
  bool too_big = false;
};

// libcurl calls this at least once a second, also while it waits for a silent server.
int on_cancel_check(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
  return flag && flag->load() ? 1 : 0;
}

// Taking fewer than `n` bytes makes libcurl end with a write error; too_big tells the caller the
// real cause. With max 10 and 8 bytes held, a piece of 3 is refused whole, while a piece of 2
// still fits.
std::size_t on_text(char* data, std::size_t, std::size_t n, void* p) {
  auto* job = static_cast<TextJob*>(p);
  if (job->body->size() + n > job->max) {
    job->too_big = true;
    return 0;
  }
  job->body->append(data, n);
  return n;
}

// Shared by on_body, on_progress and https_download for one transfer. The pointers are borrowed
// and need only last until curl_easy_perform returns.
struct DownloadJob {
  CURL* curl;
  const DownloadSink* sink;
  const std::atomic<bool>* cancel;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool started = false;
  long status = 0;
  std::string sink_error;
};

std::size_t on_body(char* data, std::size_t, std::size_t n, void* p) {
  auto* job = static_cast<DownloadJob*>(p);
  try {
    if (!job->started) {
      job->started = true;
      curl_easy_getinfo(job->curl, CURLINFO_RESPONSE_CODE, &job->status);
      // Stops before the sink sees anything, so an error page is never taken for package data;
      // https_download reports the status.
      if (job->status != 200) return 0;
      // Stays -1 when the server announces no length, which skips the early size check and gives
      // the sink nullopt.
      curl_off_t length = -1;
      curl_easy_getinfo(job->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (job->max_bytes && length >= 0 && static_cast<std::uint64_t>(length) > job->max_bytes) {
        throw HttpsError("the package is announced with " + std::to_string(length) + " bytes, more than the " +
                         std::to_string(job->max_bytes) + " an update may have");
      }
      if (job->sink->started) {
        job->sink->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                       : std::nullopt);
      }
    }
    // Counted even after the announced length passed, since a server may announce none. The piece
    // that crosses the limit is not handed to the sink.
    job->received += n;
    if (job->max_bytes && job->received > job->max_bytes) {
      throw HttpsError("the package is larger than the " + std::to_string(job->max_bytes) + " bytes an update may have");
    }
    if (job->sink->chunk) job->sink->chunk(data, n);
  } catch (const std::exception& e) {
    // An exception from the sink's own functions lands here as well, so a failing chunk ends the
    // download with its own text.
    job->sink_error = e.what();
    return 0;
  }
  return n;
}

// A non-zero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* job = static_cast<DownloadJob*>(p);
  return job->cancel && job->cancel->load() ? 1 : 0;
}

}  // namespace

void require_https(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  bool https = url.size() > kScheme.size();
  for (std::size_t i = 0; https && i < kScheme.size(); ++i) {
    https = std::tolower(static_cast<unsigned char>(url[i])) == kScheme[i];
  }
  if (!https) throw HttpsError("refusing " + url + ": updates are fetched over HTTPS only");
}

// The HTTP status is returned, not judged: a 404 with a short body is a normal result here, and
// the caller must check `status`.
TextResponse https_get_text(const std::string& url, const HttpsLimits& limits, std::size_t max_bytes,
                            const std::atomic<bool>* cancel) {
  char error_buffer[CURL_ERROR_SIZE] = {0};
  CurlHandle c = open_request(url, limits, error_buffer);
  TextResponse r;
  TextJob job{&r.body, max_bytes};
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_text);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &job);
  if (cancel) {
    curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, on_cancel_check);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  const CURLcode code = curl_easy_perform(c.get());
  if (code == CURLE_ABORTED_BY_CALLBACK) throw HttpsError("the update check was cancelled");
  // Must come before the general check, where an oversized body would show up only as a write
  // error.
  if (job.too_big) throw HttpsError(host_part(url) + " answered more than " + std::to_string(max_bytes) + " bytes");
  if (code != CURLE_OK) fail(url, code, error_buffer);
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &r.status);
  return r;
}

// Pieces reach the sink before the outcome is known, so after an exception the sink may hold part
// of a package, which the caller must not use.
void https_download(const std::string& url, const HttpsLimits& limits, const DownloadSink& sink,
                    const std::atomic<bool>* cancel) {
  char error_buffer[CURL_ERROR_SIZE] = {0};
  CurlHandle c = open_request(url, limits, error_buffer);
  DownloadJob job{c.get(), &sink, cancel, limits.max_bytes};
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &job);
  curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &job);
  const CURLcode code = curl_easy_perform(c.get());
  // Comes first because a stop from on_body reaches `code` only as a write error.
  if (!job.sink_error.empty()) throw HttpsError(job.sink_error);
  // Without a body on_body never ran, so the status is fetched here, as for a 404 with no content.
  // It stays 0 when no answer came, and the curl code then decides.
  if (!job.started) curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &job.status);
  if (job.status != 0 && job.status != 200) {
    throw HttpsError(host_part(url) + " answered the package download with HTTP status " + std::to_string(job.status));
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) throw HttpsError("the download was cancelled");
  if (code == CURLE_OPERATION_TIMEDOUT && job.started && limits.total_seconds > 0) {
    throw HttpsError("the download of " + url + " did not finish within " + std::to_string(limits.total_seconds) +
                     " s: " + std::to_string(job.received) + " bytes had arrived");
  }
  // Once the body has begun the host was clearly reached, so the text speaks of a broken transfer;
  // failures before that go to fail.
  if (code != CURLE_OK && job.started) {
    throw HttpsError("the download of " + url + " broke off before the whole package arrived: " +
                     (*error_buffer ? std::string(error_buffer) : std::string(curl_easy_strerror(code))));
  }
  if (code != CURLE_OK) fail(url, code, error_buffer);
  if (!job.started) {
    // An empty 200 body never reaches the write callback.
    if (sink.started) sink.started(0);
  }
}

}  // namespace ostrel::fw::update
