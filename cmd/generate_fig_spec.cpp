// The generate-fig-spec command, which prints the command tree as a Fig completion spec.
#include "cmd/commands.h"

namespace cmd {

void addGenerateFigSpecCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "generate-fig-spec";
  cmd->shortText = "Generate a fig spec";
  cmd->longText =
      "\nFig is a tool for your command line that adds autocomplete.\n"
      "This command generates a TypeScript file with the skeleton\n"
      "Fig autocomplete spec for your secrex CLI.\n";
  cmd->aliases = {"generateFigSpec", "genFigSpec"};
  cmd->hidden = true;
  cmd->flags.addBool("include-hidden", "", false,
                     "Include hidden commands in generated Fig autocomplete spec");
  cmd->run = notBuiltYet;
  cmd->hidden = false;  // created hidden, then made visible
  root.add(std::move(cmd));
}

}  // namespace cmd
