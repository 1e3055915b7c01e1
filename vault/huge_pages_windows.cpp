/*
 * Gives adviseHugePages an empty body, so a call leaves the memory it is given as it was.
 */
#include "vault/huge_pages.h"

namespace vault {

void adviseHugePages(void*, std::size_t) {}

}  // namespace vault
