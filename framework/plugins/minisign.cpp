/*
 * Decodes an update key and a package signature from Base64 text into fixed-size records, then
 * checks a package file against them with libsodium. Both parsers take the same path: the whole
 * text is decoded and split into lines, and the binary lines are decoded a second time and checked
 * for exact length before any bytes are copied out. Verification then compares the key ids, checks
 * the file's signature, and last the signature that covers the trusted comment. Rejected input and
 * failed reads leave as a VerifyError, so a normal return is the only sign of success.
 */
#include "framework/plugins/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/os/error_text.hpp"

namespace ostrel::fw::update {

namespace {

// 1 MiB per read, so hashing holds one piece in memory however large the package is.
constexpr std::size_t kReadPiece = 1 << 20;

// sodium_init returns 1 when the library is already initialised, so calling this for each
// verification is fine; only a negative result is a failure.
void init_sodium() {
  if (sodium_init() < 0) throw VerifyError("the signature library could not be initialised");
}

// Standard Base64, with or without padding; line breaks are ignored.
std::vector<std::uint8_t> base64_decode(std::string_view text, const char* what) {
  // Rounded up so that unpadded text fits: 10 characters carry 7 bytes, and 10 / 4 * 3 + 3
  // reserves 9.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can stop at the first foreign character and still return 0,
    // so the end it reports must also be the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n \t", &len, &end, variant) == 0 &&
        end == text.data() + text.size()) {
      out.resize(len);
      return out;
    }
  }
  throw VerifyError(std::string(what) + " is not valid Base64");
}

// The views point into `text`, so the decoded buffer must outlive them. "a\r\n\nb\n" gives "a", ""
// and "b": blank lines inside count, trailing ones are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Feeds the file to `eat` piece by piece from its start.
template <typename Eat>
void read_all(int fd, Eat eat) {
  std::vector<std::uint8_t> buf(kReadPiece);
  for (off_t at = 0;;) {
    // pread leaves the descriptor's own offset alone. A short read moves `at` by what arrived, and
    // 0 means the end of the file.
    ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw VerifyError("the downloaded package could not be read: " + os::system_error_text(errno));
    }
    if (n == 0) return;
    eat(buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (int i = 7; i >= 0; --i) {  // minisign shows the id as a little-endian number
    // High half first: the byte 0xA7 adds "A", then "7".
    s += digits[id[i] >> 4];
    s += digits[id[i] & 15];
  }
  return s;
}

PublicKey parse_public_key(std::string_view encoded) {
  const std::vector<std::uint8_t> file = base64_decode(encoded, "the update public key");
  const std::vector<std::string_view> lines = lines_of(as_text(file));
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) {
    throw VerifyError("the update public key is not a minisign public key");
  }
  const std::vector<std::uint8_t> raw = base64_decode(lines[1], "the update public key's key line");
  // 2 algorithm bytes, 8 of key id and 32 of key make 42; the exact length keeps the fixed-size
  // copies below in range.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    throw VerifyError("the update public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

Signature parse_signature(std::string_view encoded) {
  const std::vector<std::uint8_t> file = base64_decode(encoded, "the package signature");
  const std::vector<std::string_view> lines = lines_of(as_text(file));
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    throw VerifyError("the package signature is not a minisign signature");
  }
  const std::vector<std::uint8_t> raw = base64_decode(lines[1], "the package signature");
  // 2 + 8 + 64 = 74 bytes. The second letter's case picks the form: "Ed" signs the file itself,
  // "ED" its hash.
  if (raw.size() != 74 || raw[0] != 'E' || (raw[1] != 'd' && raw[1] != 'D')) {
    throw VerifyError("the package signature uses an algorithm Ostrel does not accept");
  }
  const std::vector<std::uint8_t> global = base64_decode(lines[3], "the package signature's global signature");
  if (global.size() != 64) throw VerifyError("the package signature's global signature is malformed");
  Signature sig;
  sig.prehashed = raw[1] == 'D';
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  // Kept without its prefix, because the global signature covers only the text behind it.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global.data(), 64);
  return sig;
}

void verify_file(const PublicKey& key, const Signature& sig, int fd) {
  init_sodium();
  // Comparing ids gives a clear message for a wrong key. A matching id proves nothing by itself;
  // the signature checks below do.
  if (sig.key_id != key.key_id) {
    throw VerifyError("the package is signed with key " + key_id_text(sig.key_id) + ", not with Ostrel's update key " +
                      key_id_text(key.key_id));
  }
  bool good = false;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // Unkeyed and at the full 64 bytes: another length would give a different hash, not a
    // shortened one.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    read_all(fd, [&](const std::uint8_t* p, std::size_t n) { crypto_generichash_update(&state, p, n); });
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    good = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) == 0;
  } else {
    // The plain form signs the file itself; map it rather than read it into memory.
    struct stat st{};
    if (::fstat(fd, &st) != 0) throw VerifyError("the downloaded package could not be read: " + os::system_error_text(errno));
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file stays unmapped and is verified as zero bytes
    // at a valid address.
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    if (size && map == MAP_FAILED) {
      throw VerifyError("the downloaded package could not be read: " + os::system_error_text(errno));
    }
    static const std::uint8_t empty = 0;
    good = crypto_sign_verify_detached(sig.signature.data(), size ? static_cast<const std::uint8_t*>(map) : &empty,
                                       size, key.key.data()) == 0;
    // Released before the result is judged, so the throw on a mismatch leaves no mapping behind.
    if (size) ::munmap(map, size);
  }
  if (!good) throw VerifyError("the package's signature does not match its content");

  // The signed message is the 64 signature bytes followed by the comment, so a 10-byte comment
  // makes 74 bytes. This ties the comment to this one signature.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    throw VerifyError("the package signature's trusted comment has been altered");
  }
}

}  // namespace ostrel::fw::update
