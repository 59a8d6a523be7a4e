/*
 * Reads the kernel's link to the running program once and hands out that same string afterwards.
 */
#include "framework/os/executable_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "framework/os/error_text.hpp"

namespace ostrel::fw::os {

namespace {

std::string read_own_link() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw SystemError(errno);
    // readlink cuts silently, so 4096 bytes in a 4096-byte buffer may be incomplete and 8192 is
    // tried.
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

const std::string& installed_executable_path() {
  static const std::string path = read_own_link();
  return path;
}

}  // namespace ostrel::fw::os
