/*
 * A descriptor is a terminal exactly when isatty reports one.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace platform {

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

}  // namespace platform
