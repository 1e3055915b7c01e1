// Bytes from the system's cryptographically secure random source: getrandom(2) on Linux,
// BCryptGenRandom on Windows.
#pragma once

#include <cstddef>
#include <string>

#include "cli/result.h"

namespace cli {

// Replaces `bytes` by `count` random bytes, or says why the system gave none.
Result secureRandomBytes(std::size_t count, std::string& bytes);

}  // namespace cli
