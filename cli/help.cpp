/*
 * Builds the automatic help command and adds the automatic --help and --version flags, using
 * findCommand to resolve a help topic and the layout texts to print it. The help command's run
 * handler looks up the named command from the root, gives it the --help flag so that its own flag
 * listing shows that flag, and prints its help text through printHelpOutput, which also reports a
 * failed write.
 */
#include "cli/help.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/complete.h"
#include "cli/layout.h"
#include "cli/quote.h"
#include "cli/search.h"

namespace cli {
namespace {

Result runHelpCommand(Command& helpCmd, const std::vector<std::string>& topics) {
  Command& root = helpCmd.root();
  SearchResult found = findCommand(root, topics);
  // An unknown topic prints the topic list and the root's usage on the error stream, yet the run
  // ends without an error; only a failed write of that text fails it.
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
  return printHelpOutput(*found.target, helpText(*found.target));
}

std::unique_ptr<Command> makeHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->isHelpCommand = true;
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

// Adds a boolean flag unless the command has one of that name; its shorthand only when free.
void addAutomaticFlag(Command& cmd, const std::string& name, const std::string& shorthand) {
  // The lookup is in the effective set, so a flag of that name inherited from a parent also blocks
  // it. For example, when -h belongs to another flag, --help is added with no shorthand.
  std::vector<Flag*> flags = cmd.effectiveFlags();
  if (flagNamed(flags, name)) return;
  cmd.flags.addBool(name, flagWithShorthand(flags, shorthand) ? "" : shorthand, false,
                    name + " for " + cmd.name());
}

}  // namespace

void attachHelpCommand(Command& cmd) {
  if (cmd.children.empty()) return;
  auto existing = std::find_if(cmd.children.begin(), cmd.children.end(),
                               [](const auto& child) { return child->isHelpCommand; });
  // An existing help child is taken out and added again, which puts it after every child added
  // since.
  std::unique_ptr<Command> help =
      existing == cmd.children.end() ? makeHelpCommand(cmd.root()) : cmd.remove(existing->get());
  cmd.add(std::move(help));
}

void addHelpFlag(Command& cmd) {
  addAutomaticFlag(cmd, "help", "h");
}

void addVersionFlag(Command& cmd) {
  if (!cmd.version.empty()) addAutomaticFlag(cmd, "version", "v");
}

Result printHelpOutput(const Command& cmd, const std::string& text) {
  cmd.out() << text;
  Result failed = flushOutput(cmd);
  if (failed) {
    cmd.err() << "Error: " << failed->message << '\n';
    failed->reported = true;
  }
  return failed;
}

}  // namespace cli
