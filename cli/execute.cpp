#include "cli/execute.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "cli/complete.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/quote.h"

namespace cli {
namespace {

constexpr std::size_t kSuggestionDistance = 2;
constexpr const char* kHelpCommandUse = "help [command]";

Flag* lookup(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* flag : flags)
    if (flag->name == name) return flag;
  return nullptr;
}

Flag* lookupShorthand(const std::vector<Flag*>& flags, std::string_view shorthand) {
  for (Flag* flag : flags)
    if (flag->shorthand == shorthand) return flag;
  return nullptr;
}

// The words of `args` that may name subcommands: flags, and the values of flags that take one,
// are left out. Flags are judged by `cmd`'s effective set; unknown ones are taken to have a value.
std::vector<std::string> candidateWords(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<Flag*> flags = cmd.effectiveFlags();
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.starts_with("--") && word.find('=') == std::string::npos) {
      Flag* flag = lookup(flags, std::string_view(word).substr(2));
      if (!flag || !flag->hasNoOptDefault()) ++i;
      continue;
    }
    if (word.size() == 2 && word[0] == '-' && word[1] != '=') {
      Flag* flag = lookupShorthand(flags, std::string_view(word).substr(1));
      if (!flag || !flag->hasNoOptDefault()) ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    out.push_back(word);
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool isHelpCommand(const Command& cmd) {
  return cmd.parent && cmd.use == kHelpCommandUse;
}

// Writes the error report of an ordinary failure: the message, then the command's usage text.
void reportError(const Command& cmd, const Error& error) {
  cmd.err() << "Error: " << error.message << '\n' << usageText(cmd) << '\n';
}

Result runHelpCommand(Command& helpCmd, const std::vector<std::string>& topics) {
  Command& root = helpCmd.root();
  SearchResult found = findCommand(root, topics);
  if (found.error) {
    std::string list = "[";
    for (std::size_t i = 0; i < topics.size(); ++i) list += (i ? " " : "") + backquoteOrQuote(topics[i]);
    list += "]";
    Output& err = helpCmd.err();
    err << "Unknown help topic " << list << '\n' << usageText(root);
    if (!err.flush()) {
      Error failed{std::string("write /dev/stderr: ") + std::strerror(errno), true};
      err.clear();
      err << "Error: " << failed.message << '\n';
      return failed;
    }
    return std::nullopt;
  }
  addHelpFlag(*found.target);
  found.target->out() << helpText(*found.target);
  return std::nullopt;
}

std::unique_ptr<Command> makeHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>();
  help->use = kHelpCommandUse;
  help->shortText = "Help about any command";
  help->longText = "Help provides help for any command in the application.\nSimply type " + root.name() +
                   " help [path to command] for full details.";
  help->run = runHelpCommand;
  // Offers the children of the command named so far, the root's when nothing is named yet.
  help->candidates = [](Command& helpCmd, const std::vector<std::string>& topics, const std::string& prefix) {
    SearchResult found = findCommand(helpCmd.root(), topics);
    Completions out = found.error ? Completions{} : childCompletions(*found.target, prefix);
    out.directive = kDirectiveNoFileComp;
    return out;
  };
  return help;
}

}  // namespace

std::string suggestionsFor(const Command& root, const std::string& typed) {
  std::string typedLower = lower(typed);
  std::string out;
  for (const auto& child : root.children) {
    if (!isAvailable(*child)) continue;
    std::string name = lower(child->name());
    if (editDistance(typedLower, name) <= kSuggestionDistance || name.starts_with(typedLower))
      out += "\t" + child->name() + "\n";
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

SearchResult findCommand(Command& root, const std::vector<std::string>& args) {
  Command* current = &root;
  std::vector<std::string> rest = args;
  for (;;) {
    std::vector<std::string> candidates = candidateWords(*current, rest);
    if (candidates.empty()) break;
    Command* next = current->findChild(candidates.front());
    if (!next) break;
    next->calledAs = candidates.front();
    rest.erase(std::find(rest.begin(), rest.end(), candidates.front()));
    current = next;
  }
  SearchResult result{current, rest, std::nullopt};
  if (!current->args && !current->parent && !current->children.empty()) {
    std::vector<std::string> leftover = candidateWords(*current, rest);
    if (!leftover.empty())
      result.error = Error{"unknown command " + quote(leftover.front()) + " for " +
                           quote(current->commandPath()) + suggestionsFor(root, leftover.front())};
  }
  return result;
}

void attachHelpCommand(Command& cmd) {
  if (cmd.children.empty()) return;
  auto existing = std::find_if(cmd.children.begin(), cmd.children.end(),
                               [](const auto& child) { return isHelpCommand(*child); });
  std::unique_ptr<Command> help =
      existing == cmd.children.end() ? makeHelpCommand(cmd.root()) : cmd.remove(existing->get());
  cmd.add(std::move(help));
}

void addHelpFlag(Command& cmd) {
  std::vector<Flag*> flags = cmd.effectiveFlags();
  if (lookup(flags, "help")) return;
  cmd.flags.addBool("help", lookupShorthand(flags, "h") ? "" : "h", false, "help for " + cmd.name());
}

void addVersionFlag(Command& cmd) {
  if (cmd.version.empty()) return;
  std::vector<Flag*> flags = cmd.effectiveFlags();
  if (lookup(flags, "version")) return;
  cmd.flags.addBool("version", lookupShorthand(flags, "v") ? "" : "v", false, "version for " + cmd.name());
}

Result execute(Command& root, const std::vector<std::string>& args) {
  attachHelpCommand(root);
  attachCompletionCommand(root);

  // The completion request exists only in the runs that ask for it.
  Command* request = nullptr;
  if (std::any_of(args.begin(), args.end(), [](const std::string& word) {
        return word == kCompleteCommandName || word == kCompleteNoDescCommandName;
      }))
    request = &root.add(makeCompleteCommand());
  SearchResult found = findCommand(root, args);
  if (request && found.target != request) {
    root.remove(request);
    found = findCommand(root, args);
  }
  if (found.error) {
    root.err() << "Error: " << found.error->message << '\n'
               << "Run '" << found.target->commandPath() << " --help' for usage.\n";
    return found.error;
  }
  Command& cmd = *found.target;
  addHelpFlag(cmd);
  addVersionFlag(cmd);

  std::vector<std::string> positional;
  if (cmd.disableFlagParsing) {
    positional = found.rest;
  } else if (Result error = parseFlags(cmd.effectiveFlags(), found.rest, positional)) {
    reportError(cmd, *error);
    return error;
  }

  if (cmd.flagBool("help") && !cmd.disableFlagParsing) {
    cmd.out() << helpText(cmd);
    return std::nullopt;
  }
  if (!cmd.version.empty() && cmd.flagBool("version")) {
    cmd.out() << versionLine(cmd);
    return std::nullopt;
  }
  if (!cmd.hasHandler()) {
    cmd.out() << helpText(cmd);
    return std::nullopt;
  }

  for (const auto& init : root.initializers) init();
  Result error;
  if (cmd.args) error = cmd.args(cmd, positional);
  if (!error) error = cmd.run(cmd, positional);
  if (error && !error->reported) reportError(cmd, *error);
  return error;
}

}  // namespace cli
