// The system's reason for a failure as the program reports it: one wording on every system, with a
// lower-case initial, to follow the failed operation and its path ("open out.bin: permission
// denied").
#pragma once

#include <string>

namespace platform {

std::string reasonFor(int errnum);

}  // namespace platform
