// The shell form of a secret that `read --shell` prints: one line per key that sets and exports a
// variable, for eval, in the form of the shell that SECREX_SHELL names. Values are quoted so that
// the shell gives back exactly the stored bytes and runs none of them; a value that a form cannot
// hold so is left out with a warning rather than changed. The bash, posix, fish and dotenv forms
// are also inert when bash or dash evaluates them: a user may set SECREX_SHELL for one shell and
// eval in another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/stream.h"
#include "vault/http.h"
#include "vault/json.h"

namespace cmd {

// The forms of the lines, and what reads them:
//   bash        KEY=$'value'; export KEY;       bash, zsh and ksh: eval "$(secrex read -s PATH)"
//   posix       KEY='value'; export KEY         any POSIX shell (dash, busybox): the same eval
//   fish        set -gx KEY 'value'             fish: secrex read -s PATH | source
//   dotenv      export KEY="value"              a .env file for dotenv readers and compose (secrex's
//                                               own loader, python-dotenv, node's dotenv), or
//                                               export KEY='value' where double quotes cannot hold it
//   powershell  $Env:KEY = 'value'              PowerShell: ... | Out-String | Invoke-Expression
//   cmd         set "KEY=value"                 cmd.exe: a batch file, or for /f ... do %L
enum class ShellForm { bash, posix, fish, dotenv, powershell, cmd };

// The form that a SECREX_SHELL value names, in any letter case; an empty value names bash.
// Nothing for a name that is none of them.
std::optional<ShellForm> shellFormNamed(std::string_view name);

// The names shellFormNamed knows, for the error that an unknown one ends the run with.
inline constexpr std::string_view kShellFormNames = "bash, posix, fish, dotenv, powershell or cmd";

// A name the shell takes as a variable: ASCII letters, digits and underscores, not starting with
// a digit.
bool isShellName(std::string_view key);

// A name whose value decides what code runs, or how commands are read, in the shell that evals
// the lines, in a shell it starts later, or in the programs it starts: where commands,
// functions and libraries are looked up (PATH, FPATH, LD_*, DYLD_*, zsh's path and fpath),
// startup files (ENV, BASH_ENV, ZDOTDIR, INPUTRC), prompts and what runs with them (PS1,
// PROMPT_COMMAND, zsh's PROMPT, prompt, RPROMPT and precmd_functions), mail messages (MAILPATH),
// functions given in the environment (BASH_FUNC_*), and how lines are split, parsed and read
// (IFS, SHELLOPTS, POSIXLY_CORRECT, TMOUT). bash, zsh, dash and ksh share the one table: lines
// made for one of them may be evaluated by another.
bool isCodeVariable(std::string_view key);

// The same for the shell of `form`: isCodeVariable, and what that shell adds. fish has its own
// search paths and settings (fish_*, __fish*) and finds its startup files through XDG_*; on
// Windows every name is one variable in any letter case, and the system, cmd, PowerShell and
// .NET have names of their own (PATHEXT, COMSPEC, PSModulePath, DOTNET_* ...).
bool isCodeVariableFor(ShellForm form, std::string_view key);

// A name whose value steers this program, other Vault clients, TLS or proxies: where a token is
// sent and whom it trusts (VAULT_*, SECREX_*, SSL_CERT_FILE, CURL_CA_BUNDLE, REQUESTS_CA_BUNDLE,
// NODE_EXTRA_CA_CERTS, OPENSSL_* ...) and the proxies (*_proxy in any letter case, NO_PROXY).
// `ignoreCase` for the Windows forms, where every name is compared so.
bool isClientVariable(std::string_view key, bool ignoreCase = false);

// Why a key is left out of the lines of `form`, or nullptr when it is not: a key that is no
// shell name, or names a variable of isCodeVariableFor or isClientVariable. The writer of a
// secret is trusted with the application's environment, not with the reader's shell and not
// with the reader's credentials.
const char* skipReason(ShellForm form, std::string_view key);

// KEY=$'value'; export KEY; and a line break. A value that is not a string is given as its
// compact JSON text.
std::string shellLine(const std::string& key, const vault::JsonValue& value);

// One key's line in a form: its text, line break included, or why the form cannot hold the
// value (then `text` is empty). The key is taken as it is: it is the caller's to refuse names.
struct FormLine {
  std::string text;
  const char* refusal = nullptr;
};
FormLine formLine(ShellForm form, std::string_view key, std::string_view value);

// One line per key, in key order, in `form`. Keys that are not shell names are left out with a
// warning on `err`: the lines are meant for eval, where such a key would run as a command. So
// are the keys that name code variables, and the values that the form cannot hold, each with a
// warning of its own. The lines are written to `out` as they are made, so that a large value is
// never held whole a second time; writing stops at the first write that fails (then `out`
// reports it).
void writeShellLines(const vault::SecretText& secret, cli::Output& out, cli::Output& err,
                     ShellForm form = ShellForm::bash);

}  // namespace cmd
