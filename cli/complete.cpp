#include "cli/complete.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/layout.h"
#include "cli/parse.h"
#include "cli/search.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/oserror.h"

namespace cli {
namespace {

// The typed words as error messages show them: [a b c].
std::string wordList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out + "]";
}

bool isFlagWord(const std::string& word) {
  return (word.size() >= 3 && word.starts_with("--")) ||
         (word.size() >= 2 && word[0] == '-' && word[1] != '-');
}

// A one-character name is a shorthand, a longer one a long name; the command's own flags come
// before the inherited ones in its effective set.
Flag* findCompletionFlag(const Command& cmd, const std::string& name) {
  std::vector<Flag*> flags = cmd.effectiveFlags();
  return name.size() == 1 ? flagWithShorthand(flags, name) : flagNamed(flags, name);
}

std::vector<Flag*> sortedByName(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
  return flags;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// Appends a line to the debug file named by BASH_COMP_DEBUG_FILE, if any. A file that cannot be
// opened is skipped; a failed write is reported at once and ends the run, as no later output
// could be trusted.
Result appendToDebugFile(const std::string& line, Output& err) {
  std::optional<std::string> path = platform::environmentValue("BASH_COMP_DEBUG_FILE");
  if (!path || path->empty()) return std::nullopt;
  platform::FileResult failed = platform::appendToFile(*path, line);
  if (!failed || failed->operation == "open") return std::nullopt;
  Error error = pathError("write", *path, failed->errnum);
  err << "Error: " << error.message << '\n';
  err.flush();
  error.reported = true;
  return error;
}

Result runComplete(Command& request, const std::vector<std::string>& words) {
  CompletionResult result = computeCompletions(request, words);
  Output& err = request.err();
  if (result.error) {
    std::string line = "[Debug] [Error] " + *result.error + "\n";
    if (Result failed = appendToDebugFile(line, err)) return failed;
    err << line;
  }
  const bool withDescriptions = request.calledAs != kCompleteNoDescCommandName;
  std::string out;
  for (const std::string& candidate : result.completions.candidates) {
    std::string_view line = candidate;
    if (!withDescriptions) line = line.substr(0, line.find('\t'));
    line = line.substr(0, line.find('\n'));
    out += trimmed(line) + "\n";
  }
  out += ":" + std::to_string(result.completions.directive) + "\n";
  Command& target = result.command ? *result.command : request;
  target.out() << out;
  target.err() << "Completion ended with directive: " << directiveNames(result.completions.directive) << '\n';
  return std::nullopt;
}

}  // namespace

bool isCompletionRequestName(const std::string& word) {
  return word == kCompleteCommandName || word == kCompleteNoDescCommandName;
}

std::unique_ptr<Command> makeCompleteCommand() {
  auto cmd = std::make_unique<Command>();
  cmd->use = std::string(kCompleteCommandName) + " [command-line]";
  cmd->aliases = {kCompleteNoDescCommandName};
  cmd->shortText = "Request shell completion choices for the specified command-line";
  cmd->longText = std::string(kCompleteCommandName) +
                  " is a special command that is used by the shell completion logic\n"
                  "to request completion choices for the specified command-line.";
  cmd->hidden = true;
  cmd->disableFlagParsing = true;
  cmd->disableFlagsInUseLine = true;
  cmd->args = minimumArgs(1);
  cmd->run = runComplete;
  return cmd;
}

std::string directiveNames(int directive) {
  if (directive >= 32) return "ERROR: unexpected ShellCompDirective value: " + std::to_string(directive);
  static constexpr std::pair<int, const char*> kNames[] = {
      {kDirectiveError, "ShellCompDirectiveError"},
      {kDirectiveNoSpace, "ShellCompDirectiveNoSpace"},
      {kDirectiveNoFileComp, "ShellCompDirectiveNoFileComp"},
      {kDirectiveFilterFileExt, "ShellCompDirectiveFilterFileExt"},
      {kDirectiveFilterDirs, "ShellCompDirectiveFilterDirs"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames)
    if (directive & bit) out += (out.empty() ? "" : ", ") + std::string(name);
  return out.empty() ? "ShellCompDirectiveDefault" : out;
}

Completions childCompletions(const Command& cmd, const std::string& prefix) {
  std::vector<const Command*> children;
  for (const auto& child : cmd.children) children.push_back(child.get());
  std::stable_sort(children.begin(), children.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  Completions out;
  for (const Command* child : children) {
    if (!isAvailable(*child) && !child->isHelpCommand) continue;
    out.directive = kDirectiveNoFileComp;
    if (child->name().starts_with(prefix)) out.candidates.push_back(child->name() + "\t" + child->shortText);
  }
  return out;
}

namespace {

// Whether the word under the cursor is the value of a flag, and which flag.
struct ValueQuery {
  Flag* flag = nullptr;
  // The word names a flag the command lacks: an error, unless a "--" earlier on the line has
  // made every word an argument.
  std::optional<std::string> heldError;
};

// Works out whether a flag's value is being completed: "--name=" or "-x=" before the value in
// the word itself, or a flag word that takes a value just before it. Such a flag word is no
// argument, so it leaves `args`; the word to complete loses its "name=" part.
ValueQuery flagValueBeingCompleted(const Command& cmd, std::vector<std::string>& args,
                                   std::string& toComplete) {
  ValueQuery query;
  if (cmd.disableFlagParsing) return query;
  const std::string typedWord = toComplete;
  std::string flagName;
  bool withEqual = false;
  if (!toComplete.empty() && toComplete[0] == '-') {
    auto eq = toComplete.find('=');
    if (eq == std::string::npos) return query;  // a flag name is being typed
    flagName = toComplete.starts_with("--") ? toComplete.substr(2, eq - 2) : toComplete.substr(eq - 1, 1);
    toComplete = toComplete.substr(eq + 1);
    withEqual = true;
  }
  bool previousIsFlag = false;
  if (flagName.empty() && !args.empty()) {
    const std::string& previous = args.back();
    if (isFlagWord(previous) && previous.find('=') == std::string::npos) {
      flagName = previous.starts_with("--") ? previous.substr(2) : previous.substr(previous.size() - 1);
      previousIsFlag = true;
    }
  }
  if (flagName.empty()) return query;
  query.flag = findCompletionFlag(cmd, flagName);
  if (!query.flag) {
    toComplete = typedWord;
    query.heldError = "Subcommand '" + cmd.name() + "' does not support flag '" + flagName + "'";
  } else if (!withEqual && query.flag->hasNoOptDefault()) {
    query.flag = nullptr;  // a boolean flag takes no value from the next word
  } else if (previousIsFlag) {
    args.pop_back();
  }
  return query;
}

// The names of the command's flags that begin with the word: inherited ones first, each group
// in name order; flags already on the line are not offered again.
Completions flagNameCompletions(const Command& cmd, const std::string& toComplete) {
  Completions completions;
  auto offer = [&](Flag* flag) {
    if (flag->hidden || flag->changed) return;
    if (("--" + flag->name).starts_with(toComplete))
      completions.candidates.push_back("--" + flag->name + "\t" + flag->usage);
    if (!flag->shorthand.empty() && ("-" + flag->shorthand).starts_with(toComplete))
      completions.candidates.push_back("-" + flag->shorthand + "\t" + flag->usage);
  };
  for (Flag* flag : sortedByName(cmd.inheritedFlags())) offer(flag);
  for (Flag* flag : sortedByName(cmd.localFlags())) offer(flag);
  completions.directive = kDirectiveNoFileComp;
  if (completions.candidates.size() == 1 && completions.candidates[0].ends_with("="))
    completions.directive = kDirectiveNoSpace;
  return completions;
}

bool anyOwnFlagSet(const Command& cmd) {
  return std::any_of(cmd.flags.all().begin(), cmd.flags.all().end(),
                     [](const auto& flag) { return flag->changed; });
}

}  // namespace

CompletionResult computeCompletions(Command& request, const std::vector<std::string>& words) {
  std::string toComplete = words.back();
  std::vector<std::string> typed(words.begin(), words.end() - 1);

  SearchResult found = findCommand(request.root(), typed);
  if (found.error) return {&request, {}, "Unable to find a command for arguments: " + wordList(typed)};
  Command& cmd = *found.target;
  std::vector<std::string> args = found.rest;
  ValueQuery value = flagValueBeingCompleted(cmd, args, toComplete);

  // The typed words as the command itself would take them; a "--" among them ends flag
  // completion for the rest of the request.
  bool flagCompletion = true;
  if (!cmd.disableFlagParsing) {
    ParsedLine line;
    if (Result error = parseFlags(cmd.effectiveFlags(), args, line))
      return {&cmd, {}, "Error while parsing flags from args " + wordList(args) + ": " + error->message};
    flagCompletion = !line.endedByDashes;
    args = std::move(line.positional);
  }
  if (value.heldError && flagCompletion) return {&cmd, {}, value.heldError};

  Completions completions;
  if (!value.flag && flagCompletion && toComplete.starts_with("-") &&
      toComplete.find('=') == std::string::npos) {
    completions = flagNameCompletions(cmd, toComplete);
    if (!cmd.disableFlagParsing) return {&cmd, completions, std::nullopt};
  } else if (!value.flag && args.empty() && !anyOwnFlagSet(cmd)) {
    completions = childCompletions(cmd, toComplete);
  }

  // No flag of this program completes its values; commands may offer their own candidates.
  bool completingValue = value.flag && flagCompletion;
  if (!completingValue && cmd.candidates) {
    Completions provided = cmd.candidates(cmd, args, toComplete);
    completions.candidates.insert(completions.candidates.end(), provided.candidates.begin(),
                                  provided.candidates.end());
    completions.directive = provided.directive;
  }
  return {&cmd, completions, std::nullopt};
}

}  // namespace cli
