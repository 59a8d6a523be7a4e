#pragma once
// Header-only, since the web process module, which links nothing of ours, uses it too.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace ostrel::fw::os {

// Asks for huge pages under a large buffer not yet written to: measured on a virtual machine, filling
// 100 MB of 4 KiB pages took 0.3-0.5 s, of 2 MiB pages 50 ms. Only advice: refused, nothing changes.
// Any thread.
inline void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace ostrel::fw::os
