#pragma once
// Verification of minisign signatures: the public key and the signature file as the update feed carries
// them (each Base64-encoded as a whole), checked with libsodium.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel::fw::update {

// A key, signature or file that fails verification; the text says which and why.
class VerifyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The 16 hex digits minisign shows for a key id.
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// `encoded`: the Base64 of a minisign public-key file (comment line and key line).
PublicKey parse_public_key(std::string_view encoded);
// `encoded`: the Base64 of a minisign signature file (four lines).
Signature parse_signature(std::string_view encoded);

// Checks `sig` against the whole content of `fd` (read from its start) and the global signature over
// the signature and its trusted comment. Throws VerifyError when anything does not match.
void verify_file(const PublicKey& key, const Signature& sig, int fd);

}  // namespace ostrel::fw::update
