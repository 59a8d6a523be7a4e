// The IPC scheme: each request is one command call, handled in the steps of handle_ipc_request.
// The protocol's names are those of framework/ipc_protocol.hpp.
#include <libsoup/soup.h>

#include <memory>

#include "framework/acl.hpp"
#include "framework/gtk/ipc_bytes.hpp"
#include "framework/gtk/ipc_check.hpp"
#include "framework/gtk/runtime.hpp"
#include "framework/ipc_protocol.hpp"

namespace ostrel::fw::gtk {

namespace {

constexpr const char* kUnhandledText = "the host could not handle this request";

// Ends a request whose handling failed unforeseen; allocates nothing of ours.
void fail_request(WebKitURISchemeRequest* request) noexcept {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, kUnhandledText);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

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

// Answers `request` with `body`, allowed to `origin`.
void finish(WebKitURISchemeRequest* request, int status, const char* type, std::vector<std::uint8_t> body,
            const std::string& origin) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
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
  // Every call carries headers of ours, so without this each one would wait for its own preflight.
  soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_json(WebKitURISchemeRequest* request, int status, const Json& value, const std::string& origin) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  finish(request, status, protocol::type::json, {text.begin(), text.end()}, origin);
}

// A command's answer, in the form the page asked for.
void answer(WebKitURISchemeRequest* request, CommandResult result, const std::string& origin, Transport transport) {
  if (result.is_error()) return finish_json(request, 400, result.error_text(), origin);
  if (!result.is_bytes()) return finish_json(request, 200, result.value(), origin);
  if (transport == Transport::Json) return finish_json(request, 200, result.byte_value(), origin);
  os::SealedFile* file = result.sealed_file();
  const std::size_t size = file ? file->size : result.byte_value().size();
  if (transport != Transport::Bridge || size <= protocol::bridge_above) {
    return finish(request, 200, protocol::type::bytes, std::move(result.byte_value()), origin);
  }
  auto held = hold_answer(file ? std::move(*file) : os::SealedFile{os::sealed_memfd(result.byte_value()), size});
  if (auto* error = std::get_if<std::string>(&held)) return finish_json(request, 400, *error, origin);
  const std::string where = std::get<Json>(held).dump();
  finish(request, 200, protocol::type::held, {where.begin(), where.end()}, origin);
}

// Holds the request until its command answers, which may be later (dialogs) or from another thread.
Respond make_responder(GtkApp& app, WebKitURISchemeRequest* request, std::string origin, Transport transport) {
  g_object_ref(request);
  auto done = std::make_shared<bool>(false);
  return [&app, request, origin, done, transport](CommandResult result) {
    // Shared, since the main loop's queue copies what it runs and an answer may own a file.
    auto deliver = [request, origin, done, transport, result = std::make_shared<CommandResult>(std::move(result))]() {
      if (*done) return;
      *done = true;
      try {
        answer(request, std::move(*result), origin, transport);
      } catch (...) {
        fail_request(request);
      }
      g_object_unref(request);
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver();
    } else {
      app.post_to_main(std::move(deliver));
    }
  };
}

// One request as it arrived.
struct IpcRequest {
  WebKitURISchemeRequest* request;
  SoupMessageHeaders* headers;
  std::string origin;  // the page's origin, to which every answer is allowed

  const char* header(const char* name) const { return headers ? soup_message_headers_get_one(headers, name) : nullptr; }
  std::string_view method() const {
    const char* m = webkit_uri_scheme_request_get_http_method(request);
    return m ? m : "";
  }
};

std::string page_origin(const GtkApp& app) {
  const AppConfig& config = app.context().config;
  // The development server's address without its closing "/".
  return config.use_dev_server ? config.dev_url.substr(0, config.dev_url.size() - 1) : std::string(kPageOrigin);
}

// Step 1: refuses callers other than window main's page on our origin with the invoke key.
std::optional<std::string> refuse_caller(const IpcRequest& req, GtkApp& app) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req.request);
  Window* main = app.window("main");
  const char* key = req.header(protocol::header::invoke_key);
  IpcCaller caller;
  caller.method = std::string(req.method());
  caller.key = key ? key : "";
  caller.from_main_view = main && view == main->web_view();
  caller.view_uri = view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  return refuse_ipc_caller(caller, app.invoke_key(), req.origin);
}

// Step 2: the command the path names, for window main.
Invoke command_of(const IpcRequest& req, GtkApp& app) {
  const char* raw = webkit_uri_scheme_request_get_path(req.request);
  std::string_view path = raw ? raw : "";
  Invoke inv;
  inv.command = percent_decode(path.empty() ? path : path.substr(1));
  inv.state = &app.state();
  inv.app = &app;
  inv.window_label = "main";
  return inv;
}

Transport transport_of(const IpcRequest& req) {
  const char* t = req.header(protocol::header::transport);
  std::string_view v = t ? t : "";
  if (v == protocol::transport::bridge) return Transport::Bridge;
  if (v == protocol::transport::json) return Transport::Json;
  return Transport::Body;
}

// The bytes a command's byte argument views, kept until the command has run.
struct ReceivedBytes {
  ByteBuffer uploaded;             // handed over ahead over the bridge
  std::vector<std::uint8_t> body;  // or the request body
};

// Step 3: the arguments, from a JSON body, or from the header beside a byte argument that is the
// body or was handed over ahead. An error text when they cannot be read.
std::optional<std::string> read_arguments(const IpcRequest& req, Invoke& inv, ReceivedBytes& received) {
  const char* upload = req.header(protocol::header::upload_id);
  if (upload) {
    auto done = finish_upload(upload);
    if (auto* error = std::get_if<std::string>(&done)) return *error;
    received.uploaded = std::move(std::get<ByteBuffer>(done));
  } else {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(req.request);
    std::unique_ptr<GInputStream, decltype(&g_object_unref)> owner(stream, g_object_unref);
    auto read = read_body(stream, req.header(protocol::header::body_size));
    if (auto* error = std::get_if<std::string>(&read)) return *error;
    received.body = std::move(std::get<std::vector<std::uint8_t>>(read));
  }
  const char* type = req.header("Content-Type");
  try {
    if (upload || (type && std::string_view(type).starts_with(protocol::type::bytes))) {
      const char* args = req.header(protocol::header::args);
      const char* binary_key = req.header(protocol::header::binary_key);
      inv.args = args ? parse_json(percent_decode(args)) : Json::object();
      if (binary_key) inv.binary_key = binary_key;
      inv.binary = upload ? received.uploaded.span() : std::span<const std::uint8_t>(received.body);
      if (upload) inv.binary_file = received.uploaded.file();
    } else if (!received.body.empty()) {
      inv.args = parse_json(std::string_view(reinterpret_cast<const char*>(received.body.data()), received.body.size()));
      received.body = {};
    }
  } catch (const Json::exception& e) {
    return invalid_args_text("", inv.command, e.what());
  } catch (const JsonTooDeep& e) {
    return invalid_args_text("", inv.command, e.what());
  }
  return std::nullopt;
}

void handle_ipc_request(WebKitURISchemeRequest* request, GtkApp& app, Respond& respond) {
  const IpcRequest req{request, webkit_uri_scheme_request_get_http_headers(request), page_origin(app)};
  if (req.method() == "OPTIONS") return finish(request, 204, "text/plain", {}, req.origin);  // the preflight
  if (auto refusal = refuse_caller(req, app)) return finish_json(request, 403, *refusal, req.origin);
  Invoke inv = command_of(req, app);
  respond = make_responder(app, request, req.origin, transport_of(req));
  ReceivedBytes received;
  if (auto error = read_arguments(req, inv, received)) return respond(CommandResult::error(*error));
  inv.answer_later = respond;
  dispatch_invoke(app, inv, respond);
}

// No exception crosses into WebKit: an unforeseen failure (out of memory) still answers the request.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  Respond respond;  // set once a command is to answer the request
  try {
    handle_ipc_request(request, *static_cast<GtkApp*>(self), respond);
  } catch (...) {
    try {
      if (respond) {
        respond(CommandResult::error(kUnhandledText));
      } else {
        fail_request(request);
      }
    } catch (...) {
    }
  }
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

void register_ipc_scheme(GtkApp& app) {
  webkit_web_context_register_uri_scheme(app.web_context(), protocol::scheme, on_ipc_request, &app, nullptr);
}

}  // namespace ostrel::fw::gtk
