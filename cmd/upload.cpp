// The upload command.
#include "cmd/commands.h"

namespace cmd {

void addUploadCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "upload <path> <file>";
  cmd->shortText = "upload Short";
  cmd->longText = "upload Long";
  cmd->args = cli::exactArgs(2);
  cmd->run = notBuiltYet;
  root.add(std::move(cmd));
}

}  // namespace cmd
