// Advice to the system that a large buffer is best backed by huge pages: fewer page faults and
// TLB misses while hundreds of MiB are written into it. Only a speed-up; where the system has no
// such advice (Windows gives huge pages to privileged programs only) it does nothing.
#pragma once

#include <cstddef>

namespace platform {

void adviseHugePages(void* begin, std::size_t length);

}  // namespace platform
