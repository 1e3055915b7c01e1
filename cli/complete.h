// The completion request: the hidden command that a completion script runs at every Tab press
// with the words typed so far. It finds the command those words select and prints the
// candidates for the word under the cursor, then the directive line. This header is the
// protocol between the request and the scripts: the request's names and the directive bits.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

constexpr const char* kCompleteCommandName = "__complete";
constexpr const char* kCompleteNoDescCommandName = "__completeNoDesc";

// Directive bits of a completion answer, as the scripts test them.
constexpr int kDirectiveError = 1;
constexpr int kDirectiveNoSpace = 2;
constexpr int kDirectiveNoFileComp = 4;
constexpr int kDirectiveFilterFileExt = 8;
constexpr int kDirectiveFilterDirs = 16;

// Whether a word names the request (with or without descriptions).
bool isCompletionRequestName(const std::string& word);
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
// with `prefix`. The directive is "no file completion" as soon as the command has any child to
// offer, whether or not its name matches.
Completions childCompletions(const Command& cmd, const std::string& prefix);

}  // namespace cli
