// The write command.
#include "cmd/commands.h"

namespace cmd {

void addWriteCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "write <path> <key> [value]";
  cmd->shortText = "write Short";
  cmd->longText = "write Long";
  cmd->args = cli::minimumArgs(2);
  cmd->run = notBuiltYet;
  root.add(std::move(cmd));
}

}  // namespace cmd
