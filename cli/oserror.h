// Errors from the operating system as the program reports them: the failed operation, the path,
// and the system's reason with a lower-case initial ("open out.bin: permission denied").
#pragma once

#include <string>

#include "cli/result.h"

namespace cli {

std::string reasonFor(int errnum);
Error pathError(const std::string& operation, const std::string& path, int errnum);

}  // namespace cli
