#include <sys/random.h>

#include <cerrno>

#include "platform/oserror.h"
#include "platform/random.h"

namespace platform {

// getrandom may return fewer bytes than asked for or be interrupted by a signal; it is asked
// again for the rest.
std::optional<std::string> secureRandomBytes(std::size_t count, std::string& bytes) {
  bytes.assign(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t n = getrandom(bytes.data() + filled, count - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "getrandom: " + reasonFor(errno);
    filled += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace platform
