// The completion request: the hidden command that a completion script runs at every Tab press
// with the words typed so far. It finds the command those words select and prints the
// candidates for the word under the cursor, then the directive line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

constexpr const char* kCompleteCommandName = "__complete";
constexpr const char* kCompleteNoDescCommandName = "__completeNoDesc";

std::unique_ptr<Command> makeCompleteCommand();

// What the words select, the candidates for the last word, and at most one error.
struct CompletionResult {
  Command* command = nullptr;
  Completions completions;
  std::optional<std::string> error;
};
// `words` are the words after the request command; the last one is the word being completed.
CompletionResult computeCompletions(Command& request, const std::vector<std::string>& words);

// The names of the directive's bits, as the request reports them on standard error.
std::string directiveNames(int directive);

// The children of `cmd` that completion offers, with their short texts, when their name begins
// with `prefix`; `offered` tells whether any child is offered at all, whatever its name.
Completions childCompletions(const Command& cmd, const std::string& prefix);

}  // namespace cli
