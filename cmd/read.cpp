// The read command: prints a secret as indented JSON, or as shell lines for eval.
#include "cmd/commands.h"
#include "cmd/shell_lines.h"
#include "vault/http.h"

namespace cmd {
namespace {

cli::Result runRead(cli::Command& cmd, const std::vector<std::string>& args) {
  vault::GetResult result = vault::GetSecret(args[0]);
  if (!result.secret) return errorOf(*result.failure);
  if (cmd.flagBool("shell"))
    writeShellLines(*result.secret, cmd.out(), cmd.err());
  else
    cmd.out() << vault::writeJson(*result.secret) << '\n';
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
