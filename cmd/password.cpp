// The password command.
#include "cmd/commands.h"

namespace cmd {

void addPasswordCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "password <path>";
  cmd->shortText = "password Retrieve a password stored in vault.";
  cmd->longText = "password Retrieve a password stored in vault. Creates a new password if none exists";
  cmd->args = cli::exactArgs(1);
  cmd->run = notBuiltYet;
  root.add(std::move(cmd));
}

}  // namespace cmd
