#include "cli/complete.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/completion.h"
#include "cli/execute.h"
#include "cli/help.h"
#include "cli/oserror.h"
#include "cli/parse.h"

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

Flag* findCompletionFlag(const Command& cmd, const std::string& name) {
  if (name.size() == 1) {
    for (const std::vector<Flag*>& set : {cmd.localFlags(), cmd.inheritedFlags()})
      for (Flag* flag : set)
        if (flag->shorthand == name) return flag;
    return nullptr;
  }
  return cmd.findFlag(name);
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
// opened is skipped; a failed write ends the process, as no later output could be trusted.
void debugFileAppend(const std::string& line, Output& err) {
  const char* path = std::getenv("BASH_COMP_DEBUG_FILE");
  if (!path || !*path) return;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.data(), line.size());
  int saved = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    err << "Error: " << pathError("write", path, written < 0 ? saved : EIO).message << '\n';
    err.flush();
    std::exit(1);
  }
}

Result runComplete(Command& request, const std::vector<std::string>& words) {
  CompletionResult result = computeCompletions(request, words);
  Output& err = request.err();
  if (result.error) {
    std::string line = "[Debug] [Error] " + *result.error + "\n";
    debugFileAppend(line, err);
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
    bool isHelp = child->use == "help [command]";
    if (!isAvailable(*child) && !isHelp) continue;
    out.directive = kDirectiveNoFileComp;
    if (child->name().starts_with(prefix)) out.candidates.push_back(child->name() + "\t" + child->shortText);
  }
  return out;
}

CompletionResult computeCompletions(Command& request, const std::vector<std::string>& words) {
  std::string toComplete = words.back();
  std::vector<std::string> typed(words.begin(), words.end() - 1);

  Command& root = request.root();
  SearchResult found = findCommand(root, typed);
  if (found.error) return {&request, {{}, 0}, "Unable to find a command for arguments: " + wordList(typed)};
  Command& cmd = *found.target;
  std::vector<std::string> args = found.rest;

  // Is a flag's value being completed? Then the flag's word is not part of the arguments.
  Flag* valueFlag = nullptr;
  std::optional<std::string> heldError;
  if (!cmd.disableFlagParsing) {
    std::string flagName;
    bool withEqual = false;
    std::vector<std::string> trimmedArgs = args;
    std::string originalToComplete = toComplete;
    bool typingFlagName = false;
    if (!toComplete.empty() && toComplete[0] == '-') {
      auto eq = toComplete.find('=');
      if (eq != std::string::npos) {
        flagName = toComplete.starts_with("--") ? toComplete.substr(2, eq - 2) : toComplete.substr(eq - 1, 1);
        toComplete = toComplete.substr(eq + 1);
        withEqual = true;
      } else {
        typingFlagName = true;
      }
    }
    if (!typingFlagName && flagName.empty() && !args.empty()) {
      const std::string& previous = args.back();
      if (isFlagWord(previous) && previous.find('=') == std::string::npos) {
        flagName = previous.starts_with("--") ? previous.substr(2) : previous.substr(previous.size() - 1);
        trimmedArgs.pop_back();
      }
    }
    if (!typingFlagName && !flagName.empty()) {
      valueFlag = findCompletionFlag(cmd, flagName);
      if (!valueFlag) {
        toComplete = originalToComplete;
        heldError = "Subcommand '" + cmd.name() + "' does not support flag '" + flagName + "'";
      } else if (!withEqual && valueFlag->hasNoOptDefault()) {
        valueFlag = nullptr;  // a boolean flag takes no value from the next word
      } else {
        args = trimmedArgs;
      }
    }
  }

  // Parse twice: with a "--" appended, an earlier "--" shows as one more positional argument.
  bool flagCompletion = true;
  if (!cmd.disableFlagParsing) {
    std::vector<Flag*> flags = cmd.effectiveFlags();
    std::vector<std::string> withDash = args, positional;
    withDash.push_back("--");
    parseFlags(flags, withDash, positional);
    std::size_t countWithDash = positional.size();
    if (Result error = parseFlags(flags, args, positional))
      return {&cmd, {{}, 0}, "Error while parsing flags from args " + wordList(args) + ": " + error->message};
    flagCompletion = countWithDash <= positional.size();
    args = positional;
  }
  // A flag the command lacks is an error, unless an earlier "--" made the word an argument.
  if (heldError && flagCompletion) return {&cmd, {{}, 0}, heldError};

  Completions completions;
  if (!valueFlag && flagCompletion && toComplete.starts_with("-") &&
      toComplete.find('=') == std::string::npos) {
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
    if (!cmd.disableFlagParsing) return {&cmd, completions, std::nullopt};
  } else if (!valueFlag) {
    bool localFlagSet = std::any_of(cmd.flags.all().begin(), cmd.flags.all().end(),
                                    [](const auto& flag) { return flag->changed; });
    if (args.empty() && !localFlagSet) completions = childCompletions(cmd, toComplete);
  }

  // No flag of this program completes its values; commands may offer their own candidates.
  bool completingValue = valueFlag && flagCompletion;
  if (!completingValue && cmd.candidates) {
    Completions provided = cmd.candidates(cmd, args, toComplete);
    completions.candidates.insert(completions.candidates.end(), provided.candidates.begin(),
                                  provided.candidates.end());
    completions.directive = provided.directive;
  }
  return {&cmd, completions, std::nullopt};
}

}  // namespace cli
