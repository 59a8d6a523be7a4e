#include <libsoup/soup.h>

#include <memory>

#include "framework/acl.hpp"
#include "framework/gtk/ipc_bytes.hpp"
#include "framework/gtk/ipc_check.hpp"
#include "framework/gtk/runtime.hpp"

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
  // Every call carries headers of ours, so without this each one would wait for its own preflight.
  soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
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

Transport transport_of(SoupMessageHeaders* headers) {
  const char* t = headers ? soup_message_headers_get_one(headers, "Ostrel-Bytes-Transport") : nullptr;
  std::string_view v = t ? t : "";
  if (v == "bridge") return Transport::Bridge;
  if (v == "json") return Transport::Json;
  return Transport::Body;
}

void answer(WebKitURISchemeRequest* request, CommandResult result, const std::string& origin, Transport transport) {
  if (result.is_error()) {
    finish(request, 400, "application/json", text_bytes(Json(result.error_text()).dump(-1, ' ', false, Json::error_handler_t::replace)), origin);
  } else if (result.is_bytes() && transport == Transport::Json) {
    finish(request, 200, "application/json", text_bytes(Json(result.byte_value()).dump()), origin);
  } else if (result.is_bytes() && transport == Transport::Bridge) {
    os::SealedFile* file = result.sealed_file();
    const std::size_t size = file ? file->size : result.byte_value().size();
    if (size <= kHeldAbove) {
      finish(request, 200, "application/octet-stream", std::move(result.byte_value()), origin);
      return;
    }
    auto held = hold_answer(file ? std::move(*file) : os::SealedFile{os::sealed_memfd(result.byte_value()), size});
    if (auto* error = std::get_if<std::string>(&held)) {
      finish(request, 400, "application/json", text_bytes(Json(*error).dump()), origin);
    } else {
      finish(request, 200, kHeldType, text_bytes(std::get<Json>(held).dump()), origin);
    }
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

void handle_ipc_request(WebKitURISchemeRequest* request, GtkApp* app, Respond& respond) {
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

  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  const char* upload = headers ? soup_message_headers_get_one(headers, "Ostrel-Upload-Id") : nullptr;
  GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> body_owner(body_stream, g_object_unref);
  respond = make_responder(*app, request, page_origin, transport_of(headers));
  // The bytes the command reads: handed over ahead over the bridge, or the request body itself.
  ByteBuffer uploaded;
  std::vector<std::uint8_t> body;
  if (upload) {
    auto done = finish_upload(upload);
    if (auto* error = std::get_if<std::string>(&done)) {
      respond(CommandResult::error(*error));
      return;
    }
    uploaded = std::move(std::get<ByteBuffer>(done));
  } else {
    const char* size_hint = headers ? soup_message_headers_get_one(headers, "Ostrel-Body-Size") : nullptr;
    auto read = read_body(body_stream, size_hint);
    if (auto* error = std::get_if<std::string>(&read)) {
      respond(CommandResult::error(*error));
      return;
    }
    body = std::move(std::get<std::vector<std::uint8_t>>(read));
  }
  body_owner.reset();
  try {
    if (upload || (type && std::string_view(type).starts_with("application/octet-stream"))) {
      const char* args = soup_message_headers_get_one(headers, "Ostrel-Args");
      const char* bkey = soup_message_headers_get_one(headers, "Ostrel-Binary-Key");
      inv.args = args ? parse_json(percent_decode(args)) : Json::object();
      if (bkey) inv.binary_key = bkey;
      inv.binary = upload ? uploaded.span() : std::span<const std::uint8_t>(body);
      if (upload) inv.binary_file = uploaded.file();
    } else if (!body.empty()) {
      inv.args = parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
      body = {};
    }
  } catch (const Json::exception& e) {
    respond(CommandResult::error(invalid_args_text("", inv.command, e.what())));
    return;
  } catch (const JsonTooDeep& e) {
    respond(CommandResult::error(invalid_args_text("", inv.command, e.what())));
    return;
  }
  inv.answer_later = respond;
  dispatch_invoke(*app, inv, respond);
}

// No exception crosses into WebKit: an unforeseen failure (out of memory) still answers the request.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  Respond respond;  // set once a command is to answer the request
  try {
    handle_ipc_request(request, static_cast<GtkApp*>(self), respond);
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
  webkit_web_context_register_uri_scheme(app.web_context(), kIpcScheme, on_ipc_request, &app, nullptr);
}

}  // namespace ostrel::fw::gtk
