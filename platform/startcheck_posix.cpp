// Outside Windows a command-line tool started from a desktop still shows its output in a
// terminal or a log, so there is nothing to check.
#include "platform/startcheck.h"

namespace platform {

std::optional<StartCheck> platformStartCheck() {
  return std::nullopt;
}

}  // namespace platform
