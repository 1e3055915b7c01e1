// The hidden docs command, which writes the Markdown reference pages.
#include "cmd/commands.h"

namespace cmd {

void addDocsCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "docs";
  cmd->shortText = "Generate markdown documentation";
  cmd->hidden = true;
  cmd->flags.addString("output", "o", "./docs", "Output path");
  cmd->run = notBuiltYet;
  root.add(std::move(cmd));
}

}  // namespace cmd
