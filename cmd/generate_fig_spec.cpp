// The generate-fig-spec command, which prints the command tree as a Fig completion spec.
#include "cli/figspec.h"
#include "cmd/commands.h"

namespace cmd {

void addGenerateFigSpecCommand(cli::Command& root) {
  std::unique_ptr<cli::Command> cmd = cli::newFigSpecCommand(root.name());
  // The generator creates the command hidden; this program lists it like its other commands.
  cmd->hidden = false;
  root.add(std::move(cmd));
}

}  // namespace cmd
