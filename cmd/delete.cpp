// The delete command.
#include "cmd/commands.h"

namespace cmd {

void addDeleteCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "delete <path> <key>";
  cmd->shortText = "delete Short";
  cmd->longText = "delete Long";
  cmd->args = cli::exactArgs(2);
  cmd->run = notBuiltYet;
  root.add(std::move(cmd));
}

}  // namespace cmd
