#include "vault/buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace vault {

void reserveLarge(std::string& text, std::size_t capacity) {
  text.reserve(capacity);
  constexpr std::uintptr_t kHugePage = 2u << 20;
  if (text.capacity() < 2 * kHugePage) return;
  // Only whole huge pages inside the buffer are advised; the kernel may still say no, which
  // costs nothing but the speed-up.
  auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  auto end = begin + text.capacity();
  std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vault
