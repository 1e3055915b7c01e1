// One run of the command-line layer: from the raw argument list to the chosen command's handler,
// with the automatic help command and flags, help and version output, and the error report.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// Runs `root` with the process's arguments (without the program name). Every error is reported
// on the error stream before this returns; the result tells the caller whether the run failed.
Result execute(Command& root, const std::vector<std::string>& args);

}  // namespace cli
