#include "cli/execute.h"

#include "cli/complete.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/layout.h"
#include "cli/parse.h"
#include "cli/search.h"

namespace cli {
namespace {

// Writes the error report of an ordinary failure: the message, then the command's usage text.
void reportError(const Command& cmd, const Error& error) {
  cmd.err() << "Error: " << error.message << '\n' << usageText(cmd) << '\n';
}

}  // namespace

Result execute(Command& root, const std::vector<std::string>& args) {
  attachHelpCommand(root);
  attachCompletionCommand(root);
  // The completion request exists only in the runs that name it where a command of the root's
  // would stand.
  if (std::optional<std::string> word = firstCommandWord(root, args); word && isCompletionRequestName(*word))
    root.add(makeCompleteCommand());

  SearchResult found = findCommand(root, args);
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
  } else {
    ParsedLine line;
    if (Result error = parseFlags(cmd.effectiveFlags(), found.rest, line)) {
      reportError(cmd, *error);
      return error;
    }
    positional = std::move(line.positional);
    if (line.endedByDashes) cmd.argsBeforeDashes = line.beforeDashes;
  }

  if (cmd.flagBool("help") && !cmd.disableFlagParsing) return printHelpOutput(cmd, helpText(cmd));
  if (!cmd.version.empty() && cmd.flagBool("version")) return printHelpOutput(cmd, versionLine(cmd));
  if (!cmd.hasHandler()) return printHelpOutput(cmd, helpText(cmd));

  for (const auto& init : root.initializers) init();
  Result error;
  if (cmd.args) error = cmd.args(cmd, positional);
  if (!error) error = cmd.run(cmd, positional);
  if (error && !error->reported) reportError(cmd, *error);
  return error;
}

}  // namespace cli
