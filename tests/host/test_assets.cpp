// The embedded front end: every asset round-trips, and requests resolve by the serving rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/app_description.hpp"
#include "framework/assets.hpp"

namespace fs = std::filesystem;
namespace fw = ostrel::fw;

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Matches a key by both ends, so the part between may differ from build to build. The answer
// points into the table, and is null when no key fits.
const fw::EmbeddedAsset* find_prefix(std::span<const fw::EmbeddedAsset> table, std::string_view prefix,
                                     std::string_view suffix) {
  for (const auto& a : table) {
    if (a.key.starts_with(prefix) && a.key.ends_with(suffix)) return &a;
  }
  return nullptr;
}

TEST(EmbeddedAssets, EveryAssetDecompressesToTheBuiltFile) {
  auto table = ostrel::embedded_assets();
  ASSERT_FALSE(table.empty());
  std::size_t files = 0;
  // Directories add 0 to the sum. The loop below walks the table alone, so this count is what
  // reveals a built file that was never embedded.
  for (const auto& e : fs::recursive_directory_iterator(OSTREL_DIST_DIR)) files += e.is_regular_file();
  EXPECT_EQ(table.size(), files);
  for (const auto& a : table) {
    auto plain = fw::brotli_decompress({a.data, a.size});
    // Stops the test here, because an empty result is dereferenced below.
    ASSERT_TRUE(plain) << a.key;
    // The leading slash is cut off because std::filesystem treats "/x" as absolute, and appending
    // it would discard the directory.
    std::ifstream f(fs::path(OSTREL_DIST_DIR) / std::string(a.key.substr(1)), std::ios::binary);
    std::vector<std::uint8_t> on_disk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(*plain, on_disk) << a.key;
    // Compression can enlarge tiny or dense files a little, so up to 15 extra bytes pass.
    EXPECT_LT(a.size, on_disk.size() + 16) << a.key;
  }
  EXPECT_TRUE(find_prefix(table, "/assets/documentWorkerEntry", ".js")) << "the PDF engine's worker is embedded";
}

TEST(EmbeddedAssets, ACorruptStreamCountsAsNoHit) {
  std::string plain = "<!doctype html><div id=\"root\"></div>";
  auto packed = fw::brotli_compress(bytes_of(plain));
  auto truncated = packed;
  // Half a stream cannot be unpacked completely. The lookup then reports nothing, and since the
  // damaged asset is also the entry page, the fallback has nothing to serve either.
  truncated.resize(truncated.size() / 2);
  const fw::EmbeddedAsset table[] = {{"/index.html", truncated.data(), truncated.size()}};
  fw::Assets assets(table, {});
  EXPECT_FALSE(assets.get("/index.html"));
  EXPECT_EQ(fw::serve_asset(assets, "/").status, 500);  // not even the entry page
}

TEST(ServingRules, RequestPathsResolveWithTheirFallbacks) {
  std::string page = "<!doctype html><div id=\"root\"></div>";
  std::string css = "body{}";
  std::string js = "export{}";
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  std::string about = "<p>about</p>";
  std::string docs = "<p>docs</p>";
  // These 8 bytes are the PNG signature. The stored key ends in ".bin", so the expected
  // "image/png" can come from the content alone.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  struct Stored {
    std::string key;
    std::vector<std::uint8_t> packed;
  };
  std::vector<Stored> stored = {
      {"/index.html", fw::brotli_compress(bytes_of(page))},
      {"/assets/index-A1.css", fw::brotli_compress(bytes_of(css))},
      {"/assets/pdf.worker.min-B2.mjs", fw::brotli_compress(bytes_of(js))},
      {"/vite.svg", fw::brotli_compress(bytes_of(svg))},
      {"/about.html", fw::brotli_compress(bytes_of(about))},
      {"/docs/index.html", fw::brotli_compress(bytes_of(docs))},
      {"/logo.bin", fw::brotli_compress(bytes_of(png))},
      {"/a b.css", fw::brotli_compress(bytes_of(css))},
  };
  // The entries point into the buffers owned by stored, so that vector must be filled before this
  // loop and stay unchanged while assets is in use.
  std::vector<fw::EmbeddedAsset> table;
  for (const auto& s : stored) table.push_back({s.key, s.packed.data(), s.packed.size()});
  fw::Assets assets(table, {});

  // One request with the asset expected to answer it. The key matters as much as the status: an
  // unknown route also answers 200, but with "/index.html", so the status alone could not tell a
  // hit from the fallback.
  struct Case {
    std::string request;
    std::string key;
    std::string type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/index-A1.css?v=3", "/assets/index-A1.css", "text/css"},
      {"/assets/index-A1.css#top", "/assets/index-A1.css", "text/css"},
      {"/assets/pdf.worker.min-B2.mjs", "/assets/pdf.worker.min-B2.mjs", "text/javascript"},
      {"/vite.svg", "/vite.svg", "image/svg+xml"},
      {"/about", "/about.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/settings/profile", "/index.html", "text/html"},   // a route: the entry page
      {"/missing.unknownext", "/index.html", "text/html"},  // an extension outside the table
      {"/logo.bin", "/logo.bin", "image/png"},               // the content's signature wins
      {"/a%20b.css", "/a b.css", "text/css"},                // percent escapes decoded
      {"/%zz%", "/index.html", "text/html"},                  // a malformed escape is no crash
      {"/%00", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    fw::ServedAsset served = fw::serve_asset(assets, c.request);
    EXPECT_EQ(served.status, 200) << c.request;
    EXPECT_EQ(served.key, c.key) << c.request;
    EXPECT_EQ(served.content_type, c.type) << c.request;
  }
}

}  // namespace
