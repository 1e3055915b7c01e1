// The delete command: removes one key of a secret by writing the rest back, and deletes the secret
// itself when its last key goes (the client sends DELETE for a secret with no entries; on a
// versioned mount it deletes the version read, so that another writer's newer one survives).
#include "cmd/commands.h"
#include "vault/http.h"

namespace cmd {
namespace {

// The change delete makes: the key goes, the other entries go back as they came. An absent key is
// no error; the secret then goes back unchanged.
vault::SecretChange withoutKey(const std::string& key) {
  return [&key](vault::SecretText& secret) -> std::optional<vault::Failure> {
    secret.remove(key);
    return std::nullopt;
  };
}

cli::Result runDelete(cli::Command&, const std::vector<std::string>& args) {
  // Unlike write, a missing secret is an error: there is nothing to delete from.
  return failed(vault::UpdateSecret(args[0], false, withoutKey(args[1])));
}

}  // namespace

CommandRecord deleteCommand() {
  return {"delete <path> <key>", "delete Short", "delete Long", cli::exactArgs(2), runDelete};
}

}  // namespace cmd
