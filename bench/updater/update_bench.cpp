// One update download as the update plugin does it, timed and with the process's peak memory:
//   ostrel-update-bench verify|install <package url> <signature file> <public-key file> <install folder>
// "verify": download into a temporary file and check the signature; "install": the whole
// download_and_install onto <install folder>/ostrel. Prints one JSON line.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "framework/os/files.hpp"
#include "framework/os/unique_fd.hpp"
#include "framework/plugins/https_client.hpp"
#include "framework/plugins/minisign.hpp"
#include "framework/plugins/update_install.hpp"

namespace update = ostrel::fw::update;

namespace {

std::string slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: ostrel-update-bench verify|install <url> <signature-b64> <pubkey-b64> <install-folder>\n";
    return 2;
  }
  const std::string mode = argv[1];
  update::UpdateOffer offer;
  offer.version = "0.1.7";
  offer.current_version = "0.1.6";
  offer.url = argv[2];
  offer.signature = slurp(argv[3]);
  const update::PublicKey key = update::parse_public_key(slurp(argv[4]));
  const std::string installed = std::string(argv[5]) + "/ostrel";
  // The plugin's own limits.
  const update::HttpsLimits limits{15, 20 * 60, 30, 64ull << 20};

  const auto start = std::chrono::steady_clock::now();
  try {
    if (mode == "verify") {
      const update::Signature sig = update::parse_signature(offer.signature);
      std::string name = std::string(argv[5]) + "/download-XXXXXX";
      ostrel::fw::os::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
      ::unlink(name.c_str());
      update::DownloadSink sink;
      sink.chunk = [&](const char* p, std::size_t n) {
        ostrel::fw::os::write_all(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(p), n));
      };
      update::https_download(offer.url, limits, sink, nullptr);
      update::verify_file(key, sig, fd.get());
    } else {
      update::download_and_install(offer, key, installed, "ostrel", {}, limits, nullptr);
    }
  } catch (const std::exception& e) {
    std::cerr << "ostrel-update-bench: " << e.what() << "\n";
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("{\"seconds\":%.4f,\"maxrss_kb\":%ld}\n", seconds, ru.ru_maxrss);
  return 0;
}
