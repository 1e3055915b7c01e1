/*
 * Ends the run with status 1, after a notice and a pause, only when the parent is named exactly
 * explorer.exe.
 */
#include "cli/startcheck.h"

namespace cli {

std::optional<int> runStartCheck(const platform::StartCheck& check, Output& err) {
  std::optional<std::string> parent =
      check.parentExecutableName ? check.parentExecutableName() : std::nullopt;
  if (parent != "explorer.exe") return std::nullopt;
  err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
  // Flushed first so the notice is on screen while the pause waits.
  err.flush();
  if (check.pause) check.pause();
  return 1;
}

}  // namespace cli
