// One run of the command-line layer: from the raw argument list to the chosen command's handler,
// with the automatic help command and flags, help and version output, and the error report.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// Finds the command that `args` name below `root`, and the words left for it. Fails with the
// unknown-command message (suggestions included) when a word at the root names no command.
struct SearchResult {
  Command* target = nullptr;
  std::vector<std::string> rest;
  Result error;
};
SearchResult findCommand(Command& root, const std::vector<std::string>& args);

// The "Did you mean this?" text for a word typed at the root, or "" when nothing is close.
std::string suggestionsFor(const Command& root, const std::string& typed);

// Gives a command with children the automatic help command, as its last child (again at the
// end when it has one already).
void attachHelpCommand(Command& cmd);

// Adds the automatic --help flag (and --version, for a command with a version text).
void addHelpFlag(Command& cmd);
void addVersionFlag(Command& cmd);

// Runs `root` with the process's arguments (without the program name). Every error is reported
// on the error stream before this returns; the result tells the caller whether the run failed.
Result execute(Command& root, const std::vector<std::string>& args);

}  // namespace cli
