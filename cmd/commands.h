// The program's command tree. Each command lives in its own file and adds itself to the root;
// buildCommandTree() runs those steps in a fixed order.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> buildCommandTree();

void addDeleteCommand(cli::Command& root);
void addDocsCommand(cli::Command& root);
void addDownloadCommand(cli::Command& root);
void addGenerateFigSpecCommand(cli::Command& root);
void addPasswordCommand(cli::Command& root);
void addReadCommand(cli::Command& root);
void addRootSettings(cli::Command& root);
void addUploadCommand(cli::Command& root);
void addWriteCommand(cli::Command& root);

}  // namespace cmd
