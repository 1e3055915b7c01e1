// The flag parser: splits a command's words into flags and positional arguments, gives flags
// their values and reports the first malformed or unknown flag.
#pragma once

#include <string>
#include <vector>

#include "cli/flag.h"
#include "cli/result.h"

namespace cli {

// What the parser made of a command's words, besides the flag values it set.
struct ParsedLine {
  std::vector<std::string> positional;  // in command-line order
  bool endedByDashes = false;           // a "--" ended the flags; every later word is positional
  std::size_t beforeDashes = 0;         // with endedByDashes: how many positional words came before it
};

// Parses `words` against `flags` (a command's effective flag set), setting the flags' values.
// Stops at the first malformed or unknown flag; `line` then holds what came before it.
Result parseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& words, ParsedLine& line);

}  // namespace cli
