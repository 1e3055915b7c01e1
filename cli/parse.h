// The flag parser: splits a command's words into flags and positional arguments, gives flags
// their values and reports the first malformed or unknown flag.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/flag.h"

namespace cli {

// Parses `words` against `flags` (a command's effective flag set). On success the positional
// arguments, in command-line order, are stored in `positional`.
Result parseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& words,
                  std::vector<std::string>& positional);

}  // namespace cli
