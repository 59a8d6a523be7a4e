#pragma once
// The page–host protocol of the IPC bridge, in one place for all three sides: the host
// (framework/gtk/ipc_scheme.cpp, ipc_bytes.cpp), the web process module (framework/web_extension/) and
// the page script (framework/page/ipc.js), whose `PROTOCOL` object the build writes from this header
// (framework/page/protocol_js.cpp), under the same names.
//
// A command is a POST to `scheme_url` + the percent-encoded command key, carrying `header::invoke_key`.
// Its arguments are a JSON object; or, when one of them is a byte array, that array is the raw body (or
// was handed over ahead over the module's bridge, `header::upload_id`) and the others ride in
// `header::args`. The answer is JSON, raw bytes, or, over the bridge, a held answer's token.
#include <cstddef>

namespace ostrel::fw::protocol {

inline constexpr char scheme[] = "ipc";
inline constexpr char scheme_url[] = "ipc://localhost/";

namespace header {
// The page's invoke key: 16 random bytes in hex, given only to the page script.
inline constexpr char invoke_key[] = "Ostrel-Invoke-Key";
// How byte answers are to travel: one of `transport::*`.
inline constexpr char transport[] = "Ostrel-Bytes-Transport";
// The name of the argument the byte body is, and the other arguments as percent-encoded JSON.
inline constexpr char binary_key[] = "Ostrel-Binary-Key";
inline constexpr char args[] = "Ostrel-Args";
// The size of the byte body, so the host makes room for it once.
inline constexpr char body_size[] = "Ostrel-Body-Size";
// The token of a byte argument handed over ahead over the bridge, in place of a body.
inline constexpr char upload_id[] = "Ostrel-Upload-Id";
}  // namespace header

namespace transport {
// The response body: the way without the web process module.
inline constexpr char body[] = "body";
// The module's bridge: byte answers above `bridge_above` are held for the page to take as a memfd.
inline constexpr char bridge[] = "bridge";
// An array of numbers, the contract's own form.
inline constexpr char json[] = "json";
}  // namespace transport

namespace type {
inline constexpr char bytes[] = "application/octet-stream";
inline constexpr char json[] = "application/json";
// A held answer: {"token", "size"} for the page to take over the bridge.
inline constexpr char held[] = "application/vnd.ostrel.bytes+json";
}  // namespace type

// Byte arrays above this size go over the bridge, both ways (measured, bench/ipc-bytes: below it the
// scheme's bodies are as fast).
inline constexpr std::size_t bridge_above = 64 * 1024;

// The web process module: the object it sets on the page's window for the page script to take, and
// the version of the messages below, raised when they change (an update may bring a host newer than
// the module on disk; the page script uses the bridge only when the versions agree).
inline constexpr char bridge_global[] = "__ostrelBytesBridge__";
inline constexpr int bridge_version = 1;

namespace message {
// take (key, token) → take (size) with the memfd; put (key, size) with the memfd → put (token);
// either may be answered with error (text).
inline constexpr char take[] = "ostrel-bytes-take";
inline constexpr char put[] = "ostrel-bytes-put";
inline constexpr char error[] = "ostrel-bytes-error";
}  // namespace message

}  // namespace ostrel::fw::protocol
