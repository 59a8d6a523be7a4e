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

// How a byte answer travels. Body: the response body, the way without the module. Bridge: the page has
// the web process module (framework/web_extension) and takes the bytes as a memfd. Json: an array of
// numbers, the contract's own form.
enum class Transport { Body, Bridge, Json };

// Over the bridge, answers above this size are held for the page to take as a memfd (measured: below
// it the answer in the response body is as fast).
inline constexpr std::size_t kHeldAbove = 64 * 1024;
inline constexpr const char* kHeldType = "application/vnd.ostrel.bytes+json";

// Limits of every transfer, also of a byte argument sent as one body.
const TransferLimits& transfer_limits();

// Reads a whole request body, refusing one above the per-transfer limit. `size_hint` is the size the
// page announced ("Ostrel-Body-Size"), used only to make room once; the body itself decides.
std::variant<std::vector<std::uint8_t>, std::string> read_body(GInputStream* body, const char* size_hint = nullptr);

// The byte argument `id` the bridge handed over ahead of its command, or an error text.
std::variant<ByteBuffer, std::string> finish_upload(const std::string& id);

// Holds `data` for the page to take over the bridge: {"token", "size"}, or an error text.
std::variant<Json, std::string> hold_answer(os::SealedFile data);
// The bridge's messages from the web view `view` ("ostrel-bytes-take", "ostrel-bytes-put"), each answered
// with a reply; false for a message of another name. Never throws.
bool handle_bytes_message(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) noexcept;

}  // namespace ostrel::fw::gtk
