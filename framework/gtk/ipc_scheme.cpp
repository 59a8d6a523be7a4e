#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "framework/acl.hpp"
#include "framework/gtk/ipc_check.hpp"
#include "framework/gtk/runtime.hpp"
#include "framework/os/random.hpp"

namespace ostrel::fw::gtk {

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) && g_ascii_isxdigit(s[i + 2])) {
      out.push_back(static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::uint8_t> read_all(GInputStream* in) {
  std::vector<std::uint8_t> out;
  if (!in) return out;
  std::uint8_t buf[1 << 16];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void finish_stream(WebKitURISchemeRequest* request, int status, const char* type, GBytes* bytes,
                   const std::string& origin) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Type");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish(WebKitURISchemeRequest* request, int status, const char* type, std::vector<std::uint8_t> body,
            const std::string& origin) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  finish_stream(request, status, type, bytes, origin);
}

std::vector<std::uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Large byte arrays move in parts that the page requests concurrently: WebKit reads one scheme
// response a few KiB per main-loop pass, so one stream caps the rate while several run side by side.
constexpr std::size_t kPartedAbove = 2 * 1024 * 1024;
constexpr const char* kBytesPath = "__ostrel_bytes__";
constexpr const char* kUploadPath = "__ostrel_upload__";
constexpr const char* kPartedType = "application/vnd.ostrel.bytes+json";

struct Outgoing {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  std::size_t served = 0;
};
struct Incoming {
  std::vector<std::uint8_t> data;
  std::size_t received = 0;
};
std::map<std::uint64_t, Outgoing> outgoing;
std::map<std::string, Incoming> incoming;
std::uint64_t next_outgoing = 1;

void finish_stream(WebKitURISchemeRequest* request, int status, const char* type, GBytes* bytes, const std::string& origin);

// "Ostrel-Part: <id> <offset> <length>": one slice of a parted answer, shared, not copied.
void serve_part(WebKitURISchemeRequest* request, const char* spec, const std::string& origin) {
  unsigned long long id = 0, offset = 0, length = 0;
  auto it = spec && std::sscanf(spec, "%llu %llu %llu", &id, &offset, &length) == 3 ? outgoing.find(id) : outgoing.end();
  if (it == outgoing.end() || offset > it->second.data->size() || length > it->second.data->size() - offset) {
    finish(request, 400, "application/json", text_bytes(Json("unknown byte transfer").dump()), origin);
    return;
  }
  auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(it->second.data);
  GBytes* bytes = g_bytes_new_with_free_func(
      (*keep)->data() + offset, length,
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, keep);
  it->second.served += length;
  if (it->second.served >= it->second.data->size()) outgoing.erase(it);
  finish_stream(request, 200, "application/octet-stream", bytes, origin);
}

// "Ostrel-Upload: <id> <offset> <total>": one slice of a byte argument sent ahead of its command.
void take_part(WebKitURISchemeRequest* request, const char* spec, const std::vector<std::uint8_t>& body,
               const std::string& origin) {
  char id[65] = {0};
  unsigned long long offset = 0, total = 0;
  bool ok = spec && std::sscanf(spec, "%64s %llu %llu", id, &offset, &total) == 3 && offset <= total &&
            body.size() <= total - offset;
  if (ok) {
    Incoming& in = incoming[id];
    if (in.data.empty() && in.received == 0) in.data.resize(total);
    ok = in.data.size() == total;
    if (ok) {
      std::copy(body.begin(), body.end(), in.data.begin() + static_cast<std::ptrdiff_t>(offset));
      in.received += body.size();
    }
  }
  finish(request, ok ? 200 : 400, "application/json", text_bytes(ok ? "null" : Json("bad upload part").dump()), origin);
}

// Large answers go out through a loopback HTTP endpoint instead: the network stack reads those in
// large pieces. Each answer gets a single-use address with a 128-bit random token, valid once.
class LoopbackOutbox {
 public:
  // The address the page fetches the bytes from. Call only once ready() answered true.
  bool ready() { return ensure_server(); }

  std::string put(std::vector<std::uint8_t> data, const std::string& origin) {
    // An answer the page never fetched (it was reloaded meanwhile) is dropped after a while.
    const gint64 now = g_get_monotonic_time();
    std::erase_if(items_, [now](const auto& kv) { return now - kv.second.created > kUnfetchedLifetimeUs; });
    std::string token;
    for (auto b : os::random_bytes(16)) {
      static const char digits[] = "0123456789abcdef";
      token.push_back(digits[b >> 4]);
      token.push_back(digits[b & 15]);
    }
    items_[token] = {std::make_shared<const std::vector<std::uint8_t>>(std::move(data)), origin, now};
    return base_ + token;
  }

 private:
  static constexpr gint64 kUnfetchedLifetimeUs = 120 * G_USEC_PER_SEC;
  struct Item {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::string origin;
    gint64 created = 0;
  };

  bool ensure_server() {
    if (server_) return true;
    if (failed_) return false;
    server_ = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::cerr << "loopback byte endpoint unavailable: " << (error ? error->message : "?") << std::endl;
      g_clear_error(&error);
      g_clear_object(&server_);
      failed_ = true;
      return false;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris) {
      char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
      base_ = text;
      g_free(text);
      if (!base_.ends_with("/")) base_ += "/";
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    soup_server_add_handler(server_, "/", &LoopbackOutbox::on_request, this, nullptr);
    return !base_.empty();
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* box = static_cast<LoopbackOutbox*>(self);
    std::string token = path && *path == '/' ? path + 1 : "";
    auto it = box->items_.find(token);
    if (it == box->items_.end() || std::string_view(soup_server_message_get_method(msg)) != "GET") {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    Item item = std::move(it->second);
    box->items_.erase(it);  // single use
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", item.origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(item.data);
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->data(), (*keep)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, keep);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
    g_bytes_unref(bytes);
    soup_server_message_set_status(msg, 200, nullptr);
  }

  SoupServer* server_ = nullptr;
  bool failed_ = false;
  std::string base_;
  std::map<std::string, Item> items_;
};

LoopbackOutbox outbox;

// How a byte answer travels: the default is the fastest measured (bench/ipc-bytes); the others stay
// selectable per request so the benchmark can compare them side by side.
enum class Transport { Loopback, Parts, Stream, Json };

Transport transport_of(SoupMessageHeaders* headers) {
  const char* t = headers ? soup_message_headers_get_one(headers, "Ostrel-Bytes-Transport") : nullptr;
  std::string_view v = t ? t : "";
  if (v == "json") return Transport::Json;
  if (v == "parts") return Transport::Parts;
  if (v == "stream") return Transport::Stream;
  return Transport::Loopback;
}

void answer(WebKitURISchemeRequest* request, CommandResult result, const std::string& origin, Transport transport) {
  if (result.is_error()) {
    finish(request, 400, "application/json", text_bytes(Json(result.error_text()).dump(-1, ' ', false, Json::error_handler_t::replace)), origin);
  } else if (result.is_bytes() && transport == Transport::Json) {
    finish(request, 200, "application/json", text_bytes(Json(result.byte_value()).dump()), origin);
  } else if (result.is_bytes() && result.byte_value().size() > kPartedAbove && transport == Transport::Parts) {
    std::uint64_t id = next_outgoing++;
    std::size_t size = result.byte_value().size();
    outgoing[id] = {std::make_shared<const std::vector<std::uint8_t>>(std::move(result.byte_value())), 0};
    finish(request, 200, kPartedType, text_bytes(Json{{"id", id}, {"size", size}}.dump()), origin);
  } else if (result.is_bytes() && result.byte_value().size() > kPartedAbove && transport == Transport::Loopback &&
             outbox.ready()) {
    std::size_t size = result.byte_value().size();
    std::string url = outbox.put(std::move(result.byte_value()), origin);
    finish(request, 200, kPartedType, text_bytes(Json{{"url", url}, {"size", size}}.dump()), origin);
  } else if (result.is_bytes()) {
    finish(request, 200, "application/octet-stream", std::move(result.byte_value()), origin);
  } else {
    finish(request, 200, "application/json", text_bytes(result.value().dump(-1, ' ', false, Json::error_handler_t::replace)), origin);
  }
}

// Holds the request until its command answers, which may be later (dialogs) or from another thread.
Respond make_responder(GtkApp& app, WebKitURISchemeRequest* request, std::string origin, Transport transport) {
  g_object_ref(request);
  auto done = std::make_shared<bool>(false);
  return [&app, request, origin, done, transport](CommandResult result) {
    auto deliver = [request, origin, done, transport, result = std::move(result)]() mutable {
      if (*done) return;
      *done = true;
      answer(request, std::move(result), origin, transport);
      g_object_unref(request);
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver();
    } else {
      app.post_to_main(std::move(deliver));
    }
  };
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const std::string page_origin = app->context().config.use_dev_server
                                      ? std::string(app->context().config.dev_url).substr(0, app->context().config.dev_url.size() - 1)
                                      : std::string(kPageOrigin);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "OPTIONS") {
    finish(request, 204, "text/plain", {}, page_origin);
    return;
  }

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, "Ostrel-Invoke-Key") : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* main = app->window("main");
  IpcCaller caller;
  caller.method = method ? method : "";
  caller.key = key ? key : "";
  caller.from_main_view = main && view == main->web_view();
  caller.view_uri = view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  if (auto refusal = refuse_ipc_caller(caller, app->invoke_key(), page_origin)) {
    finish(request, 403, "application/json", text_bytes(Json(*refusal).dump()), page_origin);
    return;
  }

  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  Invoke inv;
  inv.command = percent_decode(path.empty() ? path : path.substr(1));
  inv.state = &app->state();
  inv.app = app;
  inv.window_label = "main";

  GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
  std::vector<std::uint8_t> body = read_all(body_stream);
  if (body_stream) g_object_unref(body_stream);
  if (inv.command == kBytesPath) {
    serve_part(request, headers ? soup_message_headers_get_one(headers, "Ostrel-Part") : nullptr, page_origin);
    return;
  }
  if (inv.command == kUploadPath) {
    take_part(request, headers ? soup_message_headers_get_one(headers, "Ostrel-Upload") : nullptr, body, page_origin);
    return;
  }
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  const char* upload = headers ? soup_message_headers_get_one(headers, "Ostrel-Upload-Id") : nullptr;
  Respond respond = make_responder(*app, request, page_origin, transport_of(headers));
  if (upload) {
    auto it = incoming.find(upload);
    if (it == incoming.end() || it->second.received != it->second.data.size()) {
      if (it != incoming.end()) incoming.erase(it);
      respond(CommandResult::error("incomplete byte transfer"));
      return;
    }
    body = std::move(it->second.data);
    incoming.erase(it);
  }
  try {
    if (upload || (type && std::string_view(type).starts_with("application/octet-stream"))) {
      const char* args = soup_message_headers_get_one(headers, "Ostrel-Args");
      const char* bkey = soup_message_headers_get_one(headers, "Ostrel-Binary-Key");
      inv.args = args ? Json::parse(percent_decode(args)) : Json::object();
      if (bkey) inv.binary_key = bkey;
      inv.binary = std::span<const std::uint8_t>(body);
    } else if (!body.empty()) {
      inv.args = Json::parse(body.begin(), body.end());
    }
  } catch (const Json::exception& e) {
    respond(CommandResult::error(invalid_args_text("", inv.command, e.what())));
    return;
  }
  inv.answer_later = respond;
  dispatch_invoke(*app, inv, respond);
}

}  // namespace

void dispatch_invoke(GtkApp& app, const Invoke& inv, const Respond& respond) {
  const std::string& cmd = inv.command;
  try {
    if (cmd.starts_with("plugin:")) {
      const Authority* authority = app.context().authority.get();
      if (!authority || !authority->check(cmd, inv.window_label, inv.window_label, Origin{true, ""})) {
        respond(CommandResult::error(not_allowed_text(cmd)));
        return;
      }
      auto bar = cmd.find('|');
      std::string ns = bar == std::string::npos ? cmd.substr(7) : cmd.substr(7, bar - 7);
      std::string name = bar == std::string::npos ? std::string() : cmd.substr(bar + 1);
      if (handle_core_command(app, ns, name, inv, respond)) return;
      if (Plugin* p = app.plugin(ns); p && p->handle(name, inv, respond)) return;
      respond(CommandResult::error(not_found_text(cmd)));
      return;
    }
    std::optional<CommandResult> result;
    if (app.invoke_handler()) result = app.invoke_handler()(inv);
    if (result && result->is_deferred()) return;  // answered through inv.answer_later
    respond(result ? std::move(*result) : CommandResult::error(not_found_text(cmd)));
  } catch (const InvalidArgs& e) {
    respond(CommandResult::error(e.what()));
  } catch (const std::exception& e) {
    respond(CommandResult::error(e.what()));
  }
}

void forget_byte_transfers() {
  outgoing.clear();
  incoming.clear();
}

void register_ipc_scheme(GtkApp& app) {
  webkit_web_context_register_uri_scheme(app.web_context(), kIpcScheme, on_ipc_request, &app, nullptr);
}

}  // namespace ostrel::fw::gtk
