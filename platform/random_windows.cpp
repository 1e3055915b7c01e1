/*
 * Fills the buffer in one BCryptGenRandom call from the system-preferred generator; on failure it
 * is emptied and the status is reported in hex.
 */
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <cstdio>

#include "platform/random.h"

namespace platform {

std::optional<std::string> secureRandomBytes(std::size_t count, std::string& bytes) {
  bytes.assign(count, '\0');
  NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                    static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Any non-negative NTSTATUS counts as success.
  if (status >= 0) return std::nullopt;
  bytes.clear();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  return std::string("BCryptGenRandom: status ") + code;
}

}  // namespace platform
