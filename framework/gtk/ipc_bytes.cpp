#include "framework/gtk/ipc_bytes.hpp"

#include <gio/gunixfdlist.h>

#include <cstdio>

#include "framework/gtk/ipc_check.hpp"
#include "framework/gtk/runtime.hpp"
#include "framework/ipc_protocol.hpp"
#include "framework/os/memfd.hpp"

namespace ostrel::fw::gtk {

namespace {

Uploads uploads(transfer_limits());
HeldAnswers held(transfer_limits());
guint sweep_source = 0;

// Parts of a transfer the page abandoned are dropped on a timer, not only when the next one comes.
void keep_sweeping() {
  if (sweep_source) return;
  sweep_source = g_timeout_add_seconds(10, [](gpointer) -> gboolean {
    uploads.expire();
    held.expire();
    if (!uploads.empty() || !held.empty()) return G_SOURCE_CONTINUE;
    sweep_source = 0;
    return G_SOURCE_REMOVE;
  }, nullptr);
}


WebKitUserMessage* error_reply(const std::string& text) {
  return webkit_user_message_new(protocol::message::error, g_variant_new("(s)", text.c_str()));
}

// take (key, token): the held answer as a sealed memfd, handed out once.
WebKitUserMessage* take_reply(const std::string& token) {
  std::optional<os::SealedFile> file = held.take(token);
  if (!file) return error_reply("unknown byte transfer");
  const guint64 size = file->size;
  int raw = file->fd.get();
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&raw, 1);  // owns the descriptor from here on
  (void)file->fd.release();
  WebKitUserMessage* reply = webkit_user_message_new_with_fd_list(protocol::message::take, g_variant_new("(t)", size), fds);
  g_object_unref(fds);
  return reply;
}

// put (key, size) with a sealed memfd: stored as an upload under a fresh token, which the page then names
// in the command's protocol::header::upload_id.
WebKitUserMessage* put_reply(guint64 announced, WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return error_reply("bad upload part");
  os::UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
  if (!fd) return error_reply("bad upload part");
  std::string token;
  auto error = store_memfd_upload(uploads, std::move(fd), announced, token);
  keep_sweeping();
  if (error) return error_reply(*error);
  return webkit_user_message_new(protocol::message::put, g_variant_new("(s)", token.c_str()));
}

WebKitUserMessage* bytes_reply(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message, bool take) {
  GVariant* params = webkit_user_message_get_parameters(message);
  const char* type = take ? "(ss)" : "(st)";
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(type))) return error_reply("bad byte transfer message");
  const char* key = nullptr;
  const char* token = nullptr;
  guint64 size = 0;
  if (take) {
    g_variant_get(params, "(&s&s)", &key, &token);
  } else {
    g_variant_get(params, "(&st)", &key, &size);
  }
  Window* main = app.window("main");
  IpcCaller caller;
  caller.key = key;
  caller.from_main_view = main && view == main->web_view();
  caller.view_uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  // The module offers the bridge only to our own origin, so the development server's page never uses it.
  if (auto refusal = refuse_page_caller(caller, app.invoke_key(), kPageOrigin)) return error_reply(*refusal);
  return take ? take_reply(token) : put_reply(size, message);
}

}  // namespace

const TransferLimits& transfer_limits() {
  static const TransferLimits limits;
  return limits;
}

std::variant<std::vector<std::uint8_t>, std::string> read_body(GInputStream* body, const char* size_hint) {
  const std::size_t limit = transfer_limits().per_transfer;
  std::vector<std::uint8_t> out;
  // Made room for at once rather than grown piece by piece: each growth is a copy and, for a while,
  // twice the bytes. A hint above the limit is refused as the body would be.
  unsigned long long hint = 0;
  if (size_hint && std::sscanf(size_hint, "%llu", &hint) == 1) {
    if (hint > limit) return too_large_text(static_cast<std::size_t>(hint), limit);
    try {
      out.reserve(static_cast<std::size_t>(hint));
    } catch (const std::bad_alloc&) {
      return "byte transfer of " + std::to_string(hint) + " bytes refused: not enough memory";
    }
  }
  std::uint8_t buf[1 << 16];
  for (;;) {
    gssize n = body ? g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr) : 0;
    if (n <= 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) return too_large_text(out.size() + n, limit);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

std::variant<ByteBuffer, std::string> finish_upload(const std::string& id) { return uploads.finish(id); }

std::variant<Json, std::string> hold_answer(os::SealedFile data) {
  const std::size_t size = data.size;
  std::string token;
  if (auto error = held.put(std::move(data), token)) return *error;
  keep_sweeping();
  return Json{{"token", token}, {"size", size}};
}

bool handle_bytes_message(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) noexcept {
  const char* name = webkit_user_message_get_name(message);
  const bool take = g_strcmp0(name, protocol::message::take) == 0;
  if (!take && g_strcmp0(name, protocol::message::put) != 0) return false;
  WebKitUserMessage* reply = nullptr;
  try {
    reply = bytes_reply(app, view, message, take);
  } catch (const std::exception& e) {
    try {
      reply = error_reply(e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  if (!reply) reply = webkit_user_message_new(protocol::message::error, g_variant_new("(s)", "the host could not handle this request"));
  webkit_user_message_send_reply(message, reply);
  return true;
}

void forget_byte_transfers() {
  uploads.clear();
  held.clear();
}

}  // namespace ostrel::fw::gtk
