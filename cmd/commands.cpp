// What every command file shares: the one way a declared command joins the tree, and the one way
// a failure of the client becomes the error that ends the run.
#include "cmd/commands.h"

#include <utility>

namespace cmd {

cli::Command& addCommand(cli::Command& root, CommandRecord record) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = std::move(record.use);
  cmd->shortText = std::move(record.shortText);
  cmd->longText = std::move(record.longText);
  cmd->args = std::move(record.args);
  cmd->run = std::move(record.run);
  cmd->hidden = record.hidden;
  cmd->unlisted = record.unlisted;
  if (record.addFlags) record.addFlags(cmd->flags);
  return root.add(std::move(cmd));
}

cli::Error errorOf(const vault::Failure& failure) {
  return cli::Error{failure.text()};
}

cli::Result failed(const std::optional<vault::Failure>& failure) {
  if (failure) return errorOf(*failure);
  return std::nullopt;
}

}  // namespace cmd
