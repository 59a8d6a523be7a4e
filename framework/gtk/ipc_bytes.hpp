#pragma once
// The byte arrays that cross between page and host beside a command: over the web process module's
// bridge as sealed memfds (answers held for the page to take, arguments handed over ahead of their
// command), or, without the module, in the scheme's own request and response bodies.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <variant>

#include "framework/byte_transfers.hpp"
#include "framework/json.hpp"

namespace ostrel::fw::gtk {

class GtkApp;

// How a byte answer travels, as the page asked (protocol::transport): the response body, held for the
// page to take over the web process module's bridge, or an array of numbers.
enum class Transport { Body, Bridge, Json };

// Limits of every transfer, also of a byte argument sent as one body.
const TransferLimits& transfer_limits();

// Reads a whole request body, refusing one above the per-transfer limit. `size_hint` is the size the
// page announced (protocol::header::body_size), used only to make room once; the body itself decides.
std::variant<std::vector<std::uint8_t>, std::string> read_body(GInputStream* body, const char* size_hint = nullptr);

// The byte argument `id` the bridge handed over ahead of its command, or an error text.
std::variant<ByteBuffer, std::string> finish_upload(const std::string& id);

// Holds `data` for the page to take over the bridge: {"token", "size"}, or an error text.
std::variant<Json, std::string> hold_answer(os::SealedFile data);
// The bridge's messages from the web view `view` (protocol::message::take, put), each answered
// with a reply; false for a message of another name. Never throws.
bool handle_bytes_message(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) noexcept;

}  // namespace ostrel::fw::gtk
