// The start check for Windows: a command-line tool started from the desktop (by a double click
// in Explorer) would flash a console window and vanish, so it explains itself and stops instead.
#pragma once

#include <optional>

#include "cli/stream.h"
#include "platform/startcheck.h"

namespace cli {

// Returns the exit status to end the process with, or nothing when the run goes on.
std::optional<int> runStartCheck(const platform::StartCheck& check, Output& err);

}  // namespace cli
