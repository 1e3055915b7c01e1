// What the start check (cli/startcheck.h) learns from the system: which program started this one.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

struct StartCheck {
  // The executable file name of the process that started this one; nothing when it cannot be
  // learnt (the check then lets the run go on).
  std::function<std::optional<std::string>()> parentExecutableName;
  // Waits long enough for the notice to be read before the window closes.
  std::function<void()> pause;
};

// The check as the program runs it on this platform: on Windows the parent's name from a process
// snapshot; elsewhere there is none.
std::optional<StartCheck> platformStartCheck();

}  // namespace platform
