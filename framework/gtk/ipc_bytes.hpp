#pragma once
// The IPC scheme's byte-array transfers: byte arguments sent ahead in parts, byte answers parked for
// the page to collect (in slices over the scheme, or once over the loopback outbox).
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <variant>

#include "framework/byte_transfers.hpp"
#include "framework/json.hpp"

namespace ostrel::fw::gtk {

class GtkApp;

// How a byte answer travels: the default is the fastest measured (bench/ipc-bytes); the others stay
// selectable per request so the benchmark can compare them side by side.
// Bridge: the page has the web process module (framework/web_extension) and takes the bytes as a memfd.
enum class Transport { Default, Bridge, Loopback, Parts, Stream, Json };

// Answers above this size are parked and collected by a second request; smaller ones go in the answer.
inline constexpr std::size_t kParkedAbove = 2 * 1024 * 1024;
inline constexpr const char* kParkedType = "application/vnd.ostrel.bytes+json";
// Over the bridge, answers above this size are held for the page to take as a memfd (measured: below
// it the answer in the response body is as fast).
inline constexpr std::size_t kHeldAbove = 64 * 1024;

// Limits of every transfer, also of a byte argument sent as one body.
const TransferLimits& transfer_limits();

// Reads a whole request body, refusing one above the per-transfer limit. `size_hint` is the size the
// page announced ("Ostrel-Body-Size"), used only to make room once; the body itself decides.
std::variant<std::vector<std::uint8_t>, std::string> read_body(GInputStream* body, const char* size_hint = nullptr);

// "Ostrel-Upload: <id> <offset> <total>": stores one part read from `body`; an error text when refused.
std::optional<std::string> take_upload_part(const char* spec, GInputStream* body);
// The complete byte argument `id`, or an error text.
std::variant<ByteBuffer, std::string> finish_upload(const std::string& id);

// Parks `data` for the page and answers the JSON that tells it where to fetch it ({"url"|"id", "size"}).
Json park_answer(std::vector<std::uint8_t> data, const std::string& origin, Transport transport);
// Holds `data` for the page to take over the bridge: {"token", "size"}, or an error text.
std::variant<Json, std::string> hold_answer(os::SealedFile data);
// The bridge's messages from the web view `view` ("ostrel-bytes-take", "ostrel-bytes-put"), each answered
// with a reply; false for a message of another name. Never throws.
bool handle_bytes_message(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) noexcept;

// "Ostrel-Part: <id> <offset> <length>": one slice of a parked answer, shared, not copied; null when unknown.
GBytes* answer_slice(const char* spec);

}  // namespace ostrel::fw::gtk
