// The read command: prints a secret as indented JSON, or as shell lines for eval. The secret is
// kept as the reply's text and the output is made from it a part at a time and written as it is
// made, so that a secret of hundreds of MiB is not held a second and a third time in the process.
// SECREX_SHELL chooses the shell the lines are for.
#include "cli/quote.h"
#include "cmd/commands.h"
#include "cmd/secret_lines.h"
#include "platform/environment.h"
#include "shell/forms.h"
#include "vault/http.h"

namespace cmd {
namespace {

// The form that SECREX_SHELL names, as the environment the program was started with gives it: a
// .env file may not set it (the lines are for the reader's shell, whatever the directory holds).
cli::Result chosenShellForm(shell::ShellForm& form) {
  std::string name = platform::environmentValue("SECREX_SHELL").value_or("");
  std::optional<shell::ShellForm> named = shell::shellFormNamed(name);
  if (!named)
    return cli::Error{"unknown SECREX_SHELL " + cli::quote(name) + ": use " +
                      std::string(shell::kShellFormNames)};
  form = *named;
  return std::nullopt;
}

cli::Result runRead(cli::Command& cmd, const std::vector<std::string>& args) {
  const bool shellLines = cmd.flagBool("shell");
  shell::ShellForm form = shell::ShellForm::bash;
  // Before the request: a run that cannot print what was asked for does not fetch the secret.
  if (shellLines)
    if (cli::Result failed = chosenShellForm(form)) return failed;
  vault::GetTextResult result = vault::GetSecretText(args[0]);
  if (!result.secret) return errorOf(*result.failure);
  if (shellLines) {
    writeShellLines(*result.secret, cmd.out(), cmd.err(), form);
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
