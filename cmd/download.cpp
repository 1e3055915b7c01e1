// The download command.
#include "cmd/commands.h"

namespace cmd {

void addDownloadCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "download <path> <file>";
  cmd->shortText = "download Short";
  cmd->longText = "download Long";
  cmd->args = cli::exactArgs(2);
  cmd->run = notBuiltYet;
  root.add(std::move(cmd));
}

}  // namespace cmd
