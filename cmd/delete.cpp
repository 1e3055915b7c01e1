// The delete command: removes one key of a secret by writing the rest back, and deletes the secret
// itself when its last key goes (the client sends DELETE for a secret with no entries).
#include "cmd/commands.h"
#include "vault/http.h"

namespace cmd {
namespace {

cli::Result runDelete(cli::Command&, const std::vector<std::string>& args) {
  // An absent key is no error; the secret then goes back unchanged.
  auto removeKey = [&](vault::SecretData& secret, bool) -> std::optional<vault::Failure> {
    secret.erase(args[1]);
    return std::nullopt;
  };
  // Unlike write, a missing secret is an error: there is nothing to delete from.
  if (std::optional<vault::Failure> failure = vault::UpdateSecret(args[0], false, removeKey))
    return cli::Error{failure->text()};
  return std::nullopt;
}

}  // namespace

void addDeleteCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "delete <path> <key>";
  cmd->shortText = "delete Short";
  cmd->longText = "delete Long";
  cmd->args = cli::exactArgs(2);
  cmd->run = runDelete;
  root.add(std::move(cmd));
}

}  // namespace cmd
