// Shell completion: the `completion` command that prints a script for bash, zsh, fish or
// PowerShell, which the user loads into the shell.
#pragma once

#include "cli/command.h"

namespace cli {

// Adds `completion` with its four shell commands under the root, unless the root has no
// children or already has a command of that name.
void attachCompletionCommand(Command& root);

}  // namespace cli
