/*
 * Fills memory files, seals them and reads them back. Sealing comes after the last write, since
 * the write seal makes later writes fail. On the receiving side the seals are checked before the
 * size is read, because only a sealed file's size can no longer change.
 */
#include "framework/os/memfd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/huge_pages.hpp"

namespace ostrel::fw::os {

namespace {
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}

UniqueFd sealed_memfd(std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::memfd_create("ostrel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) throw SystemError(errno);
  write_all(fd.get(), bytes);
  seal_memfd(fd.get());
  return fd;
}

void seal_memfd(int fd) {
  if (::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) throw SystemError(errno);
}

std::vector<std::uint8_t> bytes_of(const SealedFile& file) {
  try {
    std::vector<std::uint8_t> out;
    out.reserve(file.size);
    // The advice has to come between reserve and resize: resize writes zeros to the whole buffer
    // and so brings its pages in.
    advise_huge_pages(out.data(), out.capacity());
    out.resize(file.size);
    if (!read_exactly(file.fd.get(), out)) throw SystemError(EIO);
    return out;
  } catch (const std::bad_alloc&) {
    throw SystemError(ENOMEM);
  }
}

std::optional<std::string> check_sealed_memfd(int fd, std::size_t& size) {
  int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) return "the byte transfer's memory file is not sealed";
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "the byte transfer's memory file cannot be read";
  size = static_cast<std::size_t>(st.st_size);
  return std::nullopt;
}

bool read_exactly(int fd, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    // The explicit offset makes the file position irrelevant, wherever earlier writes left it. A
    // return of 0 means the file ended early.
    ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace ostrel::fw::os
