// The subcommand search: which command of the tree a command line names, and what is left for
// it; with the suggestions offered for a word that names no command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// The command that `args` name below `root`, and the words left for it. Fails with the
// unknown-command message (suggestions included) when a word at the root names no command.
struct SearchResult {
  Command* target = nullptr;
  std::vector<std::string> rest;
  Result error;
};
SearchResult findCommand(Command& root, const std::vector<std::string>& args);

// The first word of `args` that the search would try as the name of a child of `cmd`.
std::optional<std::string> firstCommandWord(const Command& cmd, const std::vector<std::string>& args);

// The "Did you mean this?" text for a word typed at the root, or "" when nothing is close.
std::string suggestionsFor(const Command& root, const std::string& typed);

}  // namespace cli
