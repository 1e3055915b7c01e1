// The read command: prints a secret as indented JSON, or as shell lines for eval. The secret is
// kept as the reply's text and the output is made from it a part at a time and written as it is
// made, so that a secret of hundreds of MiB is not held a second and a third time in the process.
#include "cmd/commands.h"
#include "cmd/shell_lines.h"
#include "vault/http.h"

namespace cmd {
namespace {

cli::Result runRead(cli::Command& cmd, const std::vector<std::string>& args) {
  vault::GetTextResult result = vault::GetSecretText(args[0]);
  if (!result.secret) return errorOf(*result.failure);
  if (cmd.flagBool("shell")) {
    writeShellLines(*result.secret, cmd.out(), cmd.err());
  } else {
    vault::JsonObjectLayout layout(*result.secret, "", "\n");
    std::string part;
    while (layout.next(part, vault::kTextPartSize)) {
      cmd.out() << part;
      part.clear();
      if (!cmd.out().flush()) break;  // the flush below reports why
    }
  }
  return cli::flushOutput(cmd);
}

}  // namespace

CommandRecord readCommand() {
  return {.use = "read <path>",
          .shortText = "read Short",
          .longText = "read Long",
          .args = cli::exactArgs(1),
          .run = runRead,
          .addFlags = [](cli::FlagSet& flags) {
            flags.addBool("shell", "s", false, "Format output for eval(...)");
          }};
}

}  // namespace cmd
