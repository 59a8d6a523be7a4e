/*
 * Draws bytes from the kernel with getrandom and spells them as hex text on request.
 */
#include "framework/os/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace ostrel::fw::os {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // A call may return fewer bytes than asked for, so the next one continues behind them.
    got += static_cast<std::size_t>(r);
  }
  return out;
}

std::string random_hex(std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : random_bytes(n)) {
    // High half first: 0x3f becomes 3, then f.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace ostrel::fw::os
