#pragma once
// The certificate listing: the user's certificates that have a private key, as our lister program prints
// them, turned into the records the signature wizard shows.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invoke.hpp"
#include "framework/json.hpp"

namespace ostrel {

struct CertificateRecord {
  std::string subject;
  std::string display_name;  // the friendly name, else the subject's common name
  std::string issuer;        // the issuer's common name
  std::string thumbprint;
  std::string not_after;     // local "yyyy-MM-ddTHH:mm:ss"
  std::string not_before;
  std::string friendly_name;
  bool has_private_key = false;

  bool operator==(const CertificateRecord&) const = default;
};

// Keys in declaration order, as the page reads them.
inline void to_json(fw::Json& j, const CertificateRecord& c) {
  j = fw::Json::object();
  j["subject"] = c.subject;
  j["display_name"] = c.display_name;
  j["issuer"] = c.issuer;
  j["thumbprint"] = c.thumbprint;
  j["not_after"] = c.not_after;
  j["not_before"] = c.not_before;
  j["friendly_name"] = c.friendly_name;
  j["has_private_key"] = c.has_private_key;
}

// The value of the first comma-separated piece that starts with "CN=" (every leading "CN=" removed,
// trimmed), or the whole text unchanged when no piece does.
std::string common_name_of(std::string_view name);

// The program that lists the certificates and its fixed arguments.
struct CertificateLister {
  std::string program;
  std::vector<std::string> args;
  // More output than this is refused: the whole output is held in memory while it is read.
  std::size_t output_limit = 64u << 20;
  // A lister still running after this long is ended and its call fails, so a hung one leaves nothing behind.
  std::chrono::milliseconds time_limit = std::chrono::seconds(15);
  // More records than this are refused: each costs far more in the answer than its "0," in the output.
  std::size_t record_limit = 10000;
};

// Our `ostrel-list-certs`, beside the running executable.
CertificateLister default_certificate_lister();

// Runs the lister to its end and answers the record list or the failure text. Blocks the calling thread.
fw::CommandResult list_certificates_with(const CertificateLister& lister);

// The command: runs the default lister. With an `answer_later` in `invoke` it runs on a thread of its own
// and answers through it, so the window stays live while the lister works; otherwise it blocks.
fw::CommandResult list_system_certificates(const fw::Invoke& invoke);

}  // namespace ostrel
