#include <libsoup/soup.h>

#include <cstdio>

#include "framework/gtk/runtime.hpp"

namespace ostrel::fw::gtk {

namespace {

// The part of "ostrel://localhost/a/b?c" after the authority: "/a/b?c".
std::string_view path_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find_first_of("/?#");
  return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

// With OSTREL_ASSET_TIMES naming a file, each request appends one line to it: the path, the wall clock in
// microseconds when the request reached the host, when its bytes were ready and when it was answered, and
// the size. The start-up bench lines these up with the page's own timeline.
std::FILE* asset_times() {
  static std::FILE* file = [] {
    const char* name = g_getenv("OSTREL_ASSET_TIMES");
    return name && *name ? std::fopen(name, "a") : nullptr;
  }();
  return file;
}

void answer_asset(WebKitURISchemeRequest* request, GtkApp* app) {
  std::FILE* times = asset_times();
  const gint64 received = times ? g_get_real_time() : 0;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  ServedAsset asset = serve_asset(app->context().assets, path_of(uri));
  const gint64 ready = times ? g_get_real_time() : 0;
  auto* body = new std::vector<std::uint8_t>(std::move(asset.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, asset.status, nullptr);
  // Given twice on purpose: fetch() only sees headers set as HTTP headers.
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  if (times) {
    std::fprintf(times, "%s %lld %lld %lld %zu\n", std::string(path_of(uri)).c_str(), static_cast<long long>(received),
                 static_cast<long long>(ready), static_cast<long long>(g_get_real_time()), g_bytes_get_size(bytes));
    std::fflush(times);
  }
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// No exception crosses into WebKit: an asset that cannot be served (out of memory) fails its request.
void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  try {
    answer_asset(request, static_cast<GtkApp*>(self));
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset could not be served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace

void register_asset_scheme(GtkApp& app) {
  webkit_web_context_register_uri_scheme(app.web_context(), kAssetScheme, on_asset_request, &app, nullptr);
}

}  // namespace ostrel::fw::gtk
