// The start check for Windows: a command-line tool started from the desktop (by a double click
// in Explorer) would flash a console window and vanish, so it explains itself and stops instead.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/stream.h"

namespace cli {

struct StartCheck {
  // The executable file name of the process that started this one; nothing when it cannot be
  // learnt (the check then lets the run go on).
  std::function<std::optional<std::string>()> parentExecutableName;
  // Waits long enough for the notice to be read before the window closes.
  std::function<void()> pause;
};

// Returns the exit status to end the process with, or nothing when the run goes on.
std::optional<int> runStartCheck(const StartCheck& check, Output& err);

// The check as the program runs it on this platform: on Windows the parent's name from a process
// snapshot; elsewhere there is none.
std::optional<StartCheck> platformStartCheck();

}  // namespace cli
