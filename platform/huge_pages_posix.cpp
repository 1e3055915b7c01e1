#include <sys/mman.h>

#include "platform/huge_pages.h"

namespace platform {

// The kernel may say no, which costs nothing but the speed-up.
void adviseHugePages(void* begin, std::size_t length) {
  madvise(begin, length, MADV_HUGEPAGE);
}

}  // namespace platform
