// Bytes from the system's cryptographically secure random source: getrandom(2) on Linux,
// BCryptGenRandom on Windows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Replaces `bytes` by `count` random bytes, or says why the system gave none.
std::optional<std::string> secureRandomBytes(std::size_t count, std::string& bytes);

}  // namespace platform
