// The shell forms of a secret that `read --shell` prints: one line per key that sets and exports a
// variable, for eval, in the form of the shell that SECREX_SHELL names. Values are quoted so that
// the shell gives back exactly the stored bytes and runs none of them; a value that a form cannot
// hold so is left out with a warning rather than changed. The bash, posix, fish and dotenv forms
// are also inert when bash or dash evaluates them: a user may set SECREX_SHELL for one shell and
// eval in another.
//
// Each form's quoting and the names only it leaves out are in a file of its own (bash.cpp,
// posix.cpp, fish.cpp, dotenv.cpp, powershell.cpp, cmd.cpp); what every form leaves out, and the
// Windows names of the two Windows forms, are in skip.cpp. The module knows values only as bytes,
// whole or a piece at a time: where they come from is the caller's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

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

// One key's line in a form: its text, line break included, or why the form cannot hold the
// value (then `text` is empty). The key is taken as it is: it is the caller's to refuse names.
struct FormLine {
  std::string text;
  const char* refusal = nullptr;
};
FormLine formLine(ShellForm form, std::string_view key, std::string_view value);

// A value given a piece at a time, as a large value is decoded: calls `take` with each piece in
// order until it returns false, and returns false then. Pieces end on character boundaries. It
// may be walked more than once: a value is looked over before its line is begun.
using ValuePieces = std::function<bool(const std::function<bool(std::string_view)>& take)>;

// What appendLine did: `refusal` when the form cannot hold the value (nothing was appended);
// `stopped` when `written` returned false (the line may be cut short, and the caller stops).
struct AppendedLine {
  const char* refusal = nullptr;
  bool stopped = false;
};

// Appends one key's line in `form` to `out` for a value given in pieces: the line that formLine
// makes of the whole value. The bash, posix, fish and powershell lines are made as the pieces
// come, with `written` called after each, so that the caller can hand on what `out` holds and a
// large value is never held whole a second time. The dotenv and cmd lines are short: their value
// is taken whole, up to the longest line that could hold it, and a longer one is refused as too
// long whatever else it holds.
AppendedLine appendLine(ShellForm form, std::string_view key, const ValuePieces& pieces, std::string& out,
                        const std::function<bool()>& written);

}  // namespace shell
