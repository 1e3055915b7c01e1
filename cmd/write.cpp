// The write command: sets one key of a secret to a string, taken from the third argument or, when
// there is none, from standard input. The engine stores only whole secrets, so the secret is read,
// changed and written back whole; a path that does not exist yet gets a new secret.
#include <cerrno>
#include <cstring>

#include "cmd/commands.h"
#include "platform/oserror.h"
#include "vault/http.h"

namespace cmd {
namespace {

// All bytes up to the end of the stream, trailing newline included: the value is stored exactly
// as it was piped in.
cli::Result readToEnd(cli::Input& in, std::string& out) {
  if (int cause = in.readAll(out)) return cli::Error{"read standard input: " + platform::reasonFor(cause)};
  return std::nullopt;
}

cli::Result runWrite(cli::Command& cmd, const std::vector<std::string>& args) {
  // The value is taken only once the secret has been read, so that a refused read does not wait
  // for standard input first.
  auto setKey = [&](vault::SecretText& secret) -> std::optional<vault::Failure> {
    std::string value;
    if (args.size() > 2) {
      value = args[2];  // further arguments are ignored
    } else if (cli::Result error = readToEnd(cmd.in(), value)) {
      return vault::Failure(error->message);
    }
    // Whatever the key held before, of any type, gives way; the other entries go back as they came.
    secret.set(args[1], vault::JsonValue(std::move(value)));
    return std::nullopt;
  };
  // A path that holds no secret yet gets a new one.
  return failed(vault::UpdateSecret(args[0], true, setKey));
}

}  // namespace

CommandRecord writeCommand() {
  return {"write <path> <key> [value]", "write Short", "write Long", cli::minimumArgs(2), runWrite};
}

}  // namespace cmd
