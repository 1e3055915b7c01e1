// The delete command: removes one key of a secret by writing the rest back, and deletes the secret
// itself when its last key goes (the client sends DELETE for a secret with no entries).
#include "cmd/commands.h"
#include "vault/http.h"

namespace cmd {
namespace {

cli::Result runDelete(cli::Command&, const std::vector<std::string>& args) {
  const std::string& path = args[0];
  vault::GetResult current = vault::GetSecret(path);
  // Unlike write, a missing secret is an error: there is nothing to delete from.
  if (!current.secret) return cli::Error{current.failure->text()};
  vault::SecretData& secret = *current.secret;
  // An absent key is no error; the secret then goes back unchanged.
  secret.erase(args[1]);
  if (std::optional<vault::Failure> failure = vault::PostSecret(path, secret))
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
