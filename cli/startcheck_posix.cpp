// Outside Windows a command-line tool started from a desktop still shows its output in a
// terminal or a log, so there is nothing to check.
#include "cli/startcheck.h"

namespace cli {

std::optional<StartCheck> platformStartCheck() {
  return std::nullopt;
}

}  // namespace cli
