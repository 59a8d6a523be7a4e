#pragma once
// The embedded front end: a read-only table of Brotli streams keyed by URL path, and the serving rules.
// Read-only, so any thread may look assets up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::fw {

struct EmbeddedAsset {
  std::string_view key;                 // "/index.html", "/assets/…"
  const std::uint8_t* data = nullptr;   // Brotli stream
  std::size_t size = 0;
};

class Assets {
 public:
  Assets() = default;
  Assets(std::span<const EmbeddedAsset> table, std::vector<std::string> script_hashes)
      : table_(table), script_hashes_(std::move(script_hashes)) {}

  void setup() const {}
  // Plain bytes of the exact key, decompressed anew; nullopt when absent or undecodable.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  std::span<const EmbeddedAsset> list() const { return table_; }
  std::vector<std::string> csp_hashes(std::string_view page_key) const;

 private:
  std::span<const EmbeddedAsset> table_;
  std::vector<std::string> script_hashes_;
};

// Brotli helpers (also used at build time and in tests).
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> in);
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> in);

// Request path rules: cut at '?'/'#', one trailing '/' dropped, percent-decoded, leading '/' dropped.
std::string normalize_request_path(std::string_view url_path);

struct ServedAsset {
  int status = 200;
  std::string key;           // the key that answered
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Lookup with the fallbacks path, path.html, path/index.html, /index.html; status 500 when nothing answers.
ServedAsset serve_asset(const Assets& assets, std::string_view url_path);

// Content type: a recognised file signature first (except for .svg requests), else the extension table.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace ostrel::fw
