// The automatic help: the `help` command that every command with children gets, and the
// `--help` and `--version` flags that a run gives the command it targets.
#pragma once

#include "cli/command.h"

namespace cli {

// Gives a command with children the automatic help command, as its last child (again at the
// end when it has one already). The command carries the isHelpCommand mark.
void attachHelpCommand(Command& cmd);

// Adds the automatic --help flag (and --version, for a command with a version text).
void addHelpFlag(Command& cmd);
void addVersionFlag(Command& cmd);

}  // namespace cli
