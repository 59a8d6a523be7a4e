// The web process's half of the byte bridge: byte arrays cross between page and host as a sealed memfd
// passed with a user message, instead of through a scheme response that WebKit reads 8 KiB at a time.
// The page reaches it through one object set on the main frame's window (only for our own origin),
// which the framework's page script takes into its closure and removes before any page code runs.
// The host checks every message (window, address, invoke key, single-use tokens); nothing here is
// trusted by it. Plain C callbacks throughout: nothing here throws.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/ipc_protocol.hpp"
#include "framework/os/huge_pages.hpp"
#include "framework/web_extension/memory_watch.hpp"

namespace {

namespace protocol = ostrel::fw::protocol;

constexpr char kOrigin[] = "ostrel://localhost/";

WebKitWebExtension* extension = nullptr;

// One call waiting for the host's reply, with the promise it settles.
struct Call {
  guint64 page_id = 0;
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  WebKitUserMessage* message = nullptr;  // floating until sent
};

void free_call(Call* call) {
  if (call->resolve) g_object_unref(call->resolve);
  if (call->reject) g_object_unref(call->reject);
  delete call;
}

void settle(JSCValue* with, JSCValue* value) {
  JSCValue* r = jsc_value_function_call(with, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

void reject_text(Call* call, const char* text) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(call->reject), text);
  settle(call->reject, v);
  g_object_unref(v);
}

// The bytes of `fd` as a Uint8Array, read straight into the array's own memory. Not mapped: an array
// buffer over memory of ours would have to lie outside JavaScriptCore's cage for array contents,
// which the web process forbids (it ends the process with "Disabling Primitive gigacage is forbidden").
JSCValue* bytes_of(JSCContext* context, int fd, std::size_t size) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  if (!array || jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    if (array) g_object_unref(array);
    return nullptr;
  }
  gsize length = 0;
  auto* into = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
  ostrel::fw::os::advise_huge_pages(into, size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, into + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_object_unref(array);
      return nullptr;
    }
    got += static_cast<std::size_t>(n);
  }
  return array;
}

// The host's reply: the bytes of an answer (take) or the token of a stored argument (put).
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    reject_text(call, error ? error->message : "the host did not answer the byte transfer");
    g_clear_error(&error);
    free_call(call);
    return;
  }
  const char* name = webkit_user_message_get_name(reply);
  GVariant* params = webkit_user_message_get_parameters(reply);
  JSCContext* context = jsc_value_get_context(call->resolve);
  if (g_strcmp0(name, protocol::message::error) == 0 || !params) {
    const char* text = "the host refused the byte transfer";
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) g_variant_get(params, "(&s)", &text);
    reject_text(call, text);
  } else if (g_strcmp0(name, protocol::message::take) == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
    guint64 size = 0;
    g_variant_get(params, "(t)", &size);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    struct stat st {};
    JSCValue* array = nullptr;
    if (fd >= 0 && fstat(fd, &st) == 0 && static_cast<guint64>(st.st_size) == size) {
      array = bytes_of(context, fd, static_cast<std::size_t>(size));
    }
    if (fd >= 0) close(fd);
    if (array) {
      settle(call->resolve, array);
      g_object_unref(array);
    } else {
      reject_text(call, "the byte transfer could not be read");
    }
  } else if (g_strcmp0(name, protocol::message::put) == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
    const char* token = nullptr;
    g_variant_get(params, "(&s)", &token);
    JSCValue* v = jsc_value_new_string(context, token);
    settle(call->resolve, v);
    g_object_unref(v);
  } else {
    reject_text(call, "the host's answer to the byte transfer was not understood");
  }
  g_object_unref(reply);
  free_call(call);
}

void send_call(JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->resolve = JSC_VALUE(g_object_ref(resolve));
  call->reject = JSC_VALUE(g_object_ref(reject));
  WebKitWebPage* page = extension ? webkit_web_extension_get_page(extension, call->page_id) : nullptr;
  if (!page) {
    g_object_ref_sink(call->message);
    g_object_unref(call->message);
    reject_text(call, "the page is gone");
    free_call(call);
    return;
  }
  webkit_web_page_send_message_to_view(page, call->message, nullptr, on_reply, call);
}

JSCValue* start_call(WebKitUserMessage* message, gpointer page_id) {
  auto* call = new (std::nothrow) Call;
  if (!call) {
    g_object_ref_sink(message);
    g_object_unref(message);
    return jsc_value_new_null(jsc_context_get_current());
  }
  call->page_id = GPOINTER_TO_SIZE(page_id);
  call->message = message;
  return jsc_value_new_promise(jsc_context_get_current(), send_call, call);
}

// take(key, token) → Promise<Uint8Array>: the answer the host parked under `token`.
JSCValue* on_take(const char* key, const char* token, gpointer page_id) {
  GVariant* params = g_variant_new("(ss)", key ? key : "", token ? token : "");
  return start_call(webkit_user_message_new(protocol::message::take, params), page_id);
}

// put(key, bytes) → Promise<string>: the token under which the host holds the bytes for the next
// command; null at once when they cannot be handed over here (the page script then sends them as before).
JSCValue* on_put(const char* key, JSCValue* bytes, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    return jsc_value_new_null(context);
  }
  gsize size = 0;
  auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &size));
  int fd = memfd_create("ostrel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return jsc_value_new_null(context);
  std::size_t put = 0;
  while (put < size) {
    ssize_t n = write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  // Sealed, so that what the host reads cannot change or shrink under it.
  if (put != size || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return jsc_value_new_null(context);
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  GVariant* params = g_variant_new("(st)", key ? key : "", static_cast<guint64>(size));
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(protocol::message::put, params, fds);
  g_object_unref(fds);
  return start_call(message, page_id);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, kOrigin)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  gpointer page_id = GSIZE_TO_POINTER(webkit_web_page_get_id(page));
  JSCValue* bridge = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* take = jsc_value_new_function(context, "take", G_CALLBACK(on_take), page_id, nullptr, JSC_TYPE_VALUE, 2,
                                          G_TYPE_STRING, G_TYPE_STRING);
  JSCValue* put = jsc_value_new_function(context, "put", G_CALLBACK(on_put), page_id, nullptr, JSC_TYPE_VALUE, 2,
                                         G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* version = jsc_value_new_number(context, protocol::bridge_version);
  jsc_value_object_define_property_data(bridge, "take", JSC_VALUE_PROPERTY_CONFIGURABLE, take);
  jsc_value_object_define_property_data(bridge, "put", JSC_VALUE_PROPERTY_CONFIGURABLE, put);
  jsc_value_object_define_property_data(bridge, "version", JSC_VALUE_PROPERTY_CONFIGURABLE, version);
  JSCValue* global = jsc_context_get_global_object(context);
  // Configurable and hidden from enumeration: the page script deletes it once it holds it.
  jsc_value_object_define_property_data(global, protocol::bridge_global, JSC_VALUE_PROPERTY_CONFIGURABLE, bridge);
  g_object_unref(global);
  g_object_unref(version);
  g_object_unref(put);
  g_object_unref(take);
  g_object_unref(bridge);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* ext) {
  extension = ext;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  ostrel::fw::web_extension::start_memory_watch(ext);
}
