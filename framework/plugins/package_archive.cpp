#include "framework/plugins/package_archive.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/os/error_text.hpp"

namespace ostrel::fw::update {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kPiece = 256 * 1024;
// Long names and extended headers are metadata; anything larger is not a package of ours.
constexpr std::uint64_t kMaxMetadata = 1 << 20;

// Inflates a gzip stream (one or more members) from a file, on demand.
class GzipReader {
 public:
  explicit GzipReader(int fd) : fd_(fd), in_(kPiece) {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw ArchiveError("the package could not be unpacked (zlib)");
  }
  ~GzipReader() { inflateEnd(&z_); }
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Fills `out` with `n` bytes; false when the stream ended before the first byte.
  bool read(std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (z_.avail_in == 0 && !fill()) {
        if (got == 0 && between_members_) return false;
        throw ArchiveError("the package archive is cut short");
      }
      if (between_members_) {
        between_members_ = false;
        inflateReset(&z_);
      }
      z_.next_out = out + got;
      z_.avail_out = static_cast<uInt>(n - got);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      got = n - z_.avail_out;
      if (rc == Z_STREAM_END) {
        between_members_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && got == n)) {
        throw ArchiveError("the package is not a valid gzip-compressed archive");
      }
    }
    return true;
  }

 private:
  bool fill() {
    for (;;) {
      ssize_t r = ::pread(fd_, in_.data(), in_.size(), at_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw ArchiveError("the downloaded package could not be read: " + os::system_error_text(errno));
      if (r == 0) return false;
      at_ += r;
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(r);
      return true;
    }
  }

  int fd_;
  off_t at_ = 0;
  std::vector<std::uint8_t> in_;
  z_stream z_;
  bool between_members_ = true;  // nothing read yet counts as a clean end
};

std::string_view field(const std::uint8_t* block, std::size_t at, std::size_t len) {
  const char* p = reinterpret_cast<const char*>(block + at);
  return {p, strnlen(p, len)};
}

std::optional<std::uint64_t> number(const std::uint8_t* block, std::size_t at, std::size_t len) {
  const std::uint8_t* p = block + at;
  if (p[0] & 0x80) {  // base-256, for sizes that octal cannot hold
    std::uint64_t v = p[0] & 0x7f;
    for (std::size_t i = 1; i < len; ++i) {
      if (v >> 56) return std::nullopt;
      v = (v << 8) | p[i];
    }
    return v;
  }
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < len && p[i] == ' ') ++i;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
    if (v >> 60) return std::nullopt;
    v = v * 8 + (p[i] - '0');
    any = true;
  }
  for (; i < len; ++i) {
    if (p[i] != ' ' && p[i] != 0) return std::nullopt;
  }
  return any ? std::optional(v) : std::optional<std::uint64_t>(0);
}

bool checksum_ok(const std::uint8_t* block) {
  const std::optional<std::uint64_t> stored = number(block, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
  return sum == *stored;
}

// The path without "./" pieces and repeated slashes; nullopt when it is absolute or climbs out.
std::optional<std::string> contained_path(std::string_view path) {
  if (path.empty()) return std::string();
  if (path.front() == '/') return std::nullopt;
  std::string out;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = slash + 1;
  }
  return out;
}

// The "path" and "linkpath" records of a pax extended header.
void read_pax(std::string_view data, std::optional<std::string>& path, std::optional<std::string>& link) {
  while (!data.empty()) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos) throw ArchiveError("the package archive has a damaged extended header");
    std::size_t len = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') throw ArchiveError("the package archive has a damaged extended header");
      len = len * 10 + (c - '0');
    }
    if (len <= space + 1 || len > data.size()) throw ArchiveError("the package archive has a damaged extended header");
    std::string_view record = data.substr(space + 1, len - space - 2);  // without the closing newline
    std::size_t eq = record.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = record.substr(0, eq);
      if (key == "path") path = std::string(record.substr(eq + 1));
      if (key == "linkpath") link = std::string(record.substr(eq + 1));
    }
    data.remove_prefix(len);
  }
}

void write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) throw ArchiveError("the new executable could not be written: " + os::system_error_text(errno));
    if (w == 0) throw ArchiveError("the new executable could not be written: failed to write whole buffer");
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void extract_executable(int archive_fd, const std::string& executable, int out_fd) {
  GzipReader gz(archive_fd);
  std::array<std::uint8_t, kBlock> block{};
  std::vector<std::uint8_t> piece(kPiece);
  std::optional<std::string> long_name, long_link, pax_path, pax_link;
  bool found = false;
  bool ended = false;

  while (gz.read(block.data(), kBlock)) {
    bool zero = true;
    for (std::uint8_t b : block) zero = zero && b == 0;
    if (zero) {
      ended = true;
      break;
    }
    if (!checksum_ok(block.data())) throw ArchiveError("the package is not a tar archive, or it is damaged");
    const std::optional<std::uint64_t> size_field = number(block.data(), 124, 12);
    if (!size_field) throw ArchiveError("the package archive has a damaged entry size");
    const std::uint64_t size = *size_field;
    const char type = static_cast<char>(block[156]);
    const std::uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;

    if (type == 'L' || type == 'K' || type == 'x') {
      if (size > kMaxMetadata) throw ArchiveError("the package archive has an oversized header");
      std::vector<std::uint8_t> data(padded);
      if (padded && !gz.read(data.data(), padded)) throw ArchiveError("the package archive is cut short");
      std::string text(reinterpret_cast<const char*>(data.data()), size);
      if (type == 'x') {
        read_pax(text, pax_path, pax_link);
      } else {
        text.resize(strnlen(text.c_str(), text.size()));
        (type == 'L' ? long_name : long_link) = text;
      }
      continue;
    }

    std::string name;
    if (pax_path) {
      name = *pax_path;
    } else if (long_name) {
      name = *long_name;
    } else {
      name = std::string(field(block.data(), 0, 100));
      const std::string_view prefix = field(block.data(), 345, 155);
      if (field(block.data(), 257, 5) == "ustar" && !prefix.empty()) name = std::string(prefix) + "/" + name;
    }
    std::string link = pax_link ? *pax_link : long_link ? *long_link : std::string(field(block.data(), 157, 100));
    long_name.reset();
    long_link.reset();
    pax_path.reset();
    pax_link.reset();

    const std::optional<std::string> inside = contained_path(name);
    if (!inside) throw ArchiveError("the package holds \"" + name + "\", a path outside the install folder");
    if (type == '1' && !contained_path(link)) {
      throw ArchiveError("the package holds a link \"" + name + "\" to \"" + link + "\", outside the install folder");
    }
    if (type == '2') {
      // A symbolic link is read from its own folder: what it names must stay inside from there.
      const std::size_t slash = inside->rfind('/');
      const std::string base = slash == std::string::npos ? std::string() : inside->substr(0, slash + 1);
      if (link.empty() || link.front() == '/' || !contained_path(base + link)) {
        throw ArchiveError("the package holds a link \"" + name + "\" to \"" + link + "\", outside the install folder");
      }
    }

    const bool wanted = *inside == executable;
    if (wanted) {
      if (type != '0' && type != '\0' && type != '7') {
        throw ArchiveError("the package's \"" + executable + "\" is not a regular file");
      }
      if (found) throw ArchiveError("the package holds \"" + executable + "\" more than once");
      if (size == 0) throw ArchiveError("the package's \"" + executable + "\" is empty");
      found = true;
    }
    for (std::uint64_t left = padded; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
      if (!gz.read(piece.data(), n)) throw ArchiveError("the package archive is cut short");
      const std::uint64_t done = padded - left;
      if (wanted && done < size) write_all(out_fd, piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, size - done)));
      left -= n;
    }
  }
  if (!ended) throw ArchiveError("the package archive is cut short");
  if (!found) throw ArchiveError("the package holds no \"" + executable + "\" at its top level");
}

}  // namespace ostrel::fw::update
