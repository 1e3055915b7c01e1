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

// Prints a help or version text and writes it out at once. A failed write ends the run with the
// error that every command's failed output gets ("write /dev/stdout: no space left on device"),
// reported here on its own: the usage text that follows other error reports is the very help
// that could not be written.
Result printHelpOutput(const Command& cmd, const std::string& text);

}  // namespace cli
