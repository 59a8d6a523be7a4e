/*
 * Answers page requests from a table of brotli-compressed files built into the program.
 * `serve_asset` turns the URL path into a key, tries a few variants of it in order, and takes the
 * first that `Assets::get` can unpack. The content type comes from the leading bytes where they
 * identify a binary format, otherwise from the extension. Nothing is cached, so each request
 * unpacks its file again.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>

namespace ostrel::fw {

// Unpacks through a fixed 64 KiB buffer, since the unpacked size is not known beforehand. Damaged,
// cut-off or empty input gives nullopt, and whatever was unpacked up to then is discarded.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  // Set to this value only so that the loop is entered.
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buf[1 << 16];
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;  // truncated stream
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> in) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  // The library's bound is 0 when it does not fit the size type.
  if (size == 0) size = in.size() + 1024;
  std::vector<std::uint8_t> out(size);
  // `size` goes in as the room available and comes back as the bytes written, hence the resize
  // below. An empty result means failure, as even empty input compresses to at least one byte.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, in.size(), in.data(), &size, out.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

// A stream that does not unpack gives nullopt just like an unknown key, so `serve_asset` moves on
// to its next candidate.
std::optional<std::vector<std::uint8_t>> Assets::get(std::string_view key) const {
  for (const EmbeddedAsset& a : table_) {
    if (a.key == key) return brotli_decompress({a.data, a.size});
  }
  return std::nullopt;
}

std::vector<std::string> Assets::csp_hashes(std::string_view) const { return script_hashes_; }

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass: %2541 becomes %41, not A, because the decoded percent sign is not
// looked at again.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);  // a malformed escape stays as written
  }
  return out;
}

// The folder part is cut off first, so that the dot in v1.2/readme is not taken for the start of
// an extension.
std::string lower_extension(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool starts_with(std::span<const std::uint8_t> c, std::string_view magic) {
  // The cast matters where char is signed: 0x89 would be a negative number there and never equal
  // the byte 137.
  return c.size() >= magic.size() && std::equal(magic.begin(), magic.end(), c.begin(),
                                                [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Binary formats recognised by their leading bytes. Text formats are left to the extension.
std::string sniff(std::span<const std::uint8_t> c) {
  if (starts_with(c, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(c, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(c, "GIF87a") || starts_with(c, "GIF89a")) return "image/gif";
  // A RIFF file has its length in bytes 4 to 7 and names its format only at byte 8.
  if (c.size() >= 12 && starts_with(c, "RIFF") && std::string_view(reinterpret_cast<const char*>(c.data()) + 8, 4) == "WEBP")
    return "image/webp";
  if (starts_with(c, "wOFF")) return "font/woff";
  if (starts_with(c, "wOF2")) return "font/woff2";
  if (starts_with(c, "%PDF-")) return "application/pdf";
  // The explicit length is needed because the text starts with a zero byte, where a plain literal
  // would end at once.
  if (starts_with(c, std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
  if (starts_with(c, std::string_view("\x00" "asm", 4))) return "application/wasm";
  return {};
}

}  // namespace

// The query is cut before decoding, so an encoded question mark stays part of the name:
// /docs/a%3Fb/?x=1 gives docs/a?b. One slash at each end is dropped, and "/" gives an empty path.
std::string normalize_request_path(std::string_view url_path) {
  std::string_view p = url_path;
  if (auto cut = p.find_first_of("?#"); cut != std::string_view::npos) p = p.substr(0, cut);
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string decoded = percent_decode(p);
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  std::string ext = lower_extension(path);
  // For other extensions the content wins over the name: a JPEG called logo.png is served as
  // image/jpeg.
  if (ext != "svg") {
    std::string sniffed = sniff(content);
    if (!sniffed.empty()) return sniffed;
  }
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},          {"svg", "image/svg+xml"},
      {"json", "application/json"}, {"map", "application/json"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},      {"ico", "image/vnd.microsoft.icon"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},       {"pdf", "application/pdf"},
      {"xml", "application/xml"},  {"bcmap", "application/octet-stream"},
  };
  for (const auto& [e, type] : table) {
    if (e == ext) return std::string(type);
  }
  // Paths without a known extension, such as a page route, count as HTML.
  return "text/html";
}

ServedAsset serve_asset(const Assets& assets, std::string_view url_path) {
  std::string path = normalize_request_path(url_path);
  if (path.empty()) path = "index.html";
  const std::string key = "/" + path;
  // For docs this tries /docs, /docs.html, /docs/index.html and last /index.html, so an unknown
  // route still gets the start page. The error below is reached only when that is unavailable too.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& k : candidates) {
    if (auto body = assets.get(k)) {
      ServedAsset out;
      out.key = k;
      // The type follows the path that was asked for, also when a fallback answered.
      out.content_type = content_type_for(path, *body);
      out.body = std::move(*body);
      return out;
    }
  }
  ServedAsset err;
  err.status = 500;
  err.content_type = "text/plain";
  std::string text = "asset not found: /index.html";
  err.body.assign(text.begin(), text.end());
  return err;
}

}  // namespace ostrel::fw
