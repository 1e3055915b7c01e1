/*
 * Windows build of the huge-page advice, where each call does nothing.
 */
#include "platform/huge_pages.h"

namespace platform {

// The parameters stay unnamed because nothing here reads them.
void adviseHugePages(void*, std::size_t) {}

}  // namespace platform
