// The texts the layer prints about commands: help text, usage text, flag listing, version line.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// Not hidden, not its parent's automatic help command, and with a handler or an available child.
bool isAvailable(const Command& cmd);
// The parent's command path, a blank and `use`, with " [flags]" when the command has flags.
std::string useLine(const Command& cmd);
// One aligned line per visible flag, in name order, each ending with a line break.
std::string flagListing(std::vector<Flag*> flags);
std::string usageText(const Command& cmd);
std::string helpText(const Command& cmd);
std::string versionLine(const Command& cmd);

}  // namespace cli
