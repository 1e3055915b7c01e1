// The names the forms leave out: keys that are no shell names, the variables that decide what
// code runs in the shells that read the lines (one table for every form: a user may eval lines
// made for one shell in another), those that steer Vault clients, TLS or proxies, and Windows'
// own names for the two Windows forms. fish adds its own (fish.cpp).
#include <cctype>

#include "shell/forms_parts.h"

namespace shell {
namespace parts {
namespace {

constexpr const char* kNotAShellName = "not a valid shell variable name";
constexpr const char* kDecidesCode = "a variable that decides what code runs";
constexpr const char* kSteersClients = "a variable that steers Vault clients, TLS or proxies";

// ASCII letter case only, whatever the C library's locale: names are ASCII (isShellName).
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(char a, char b, bool ignoreCase) {
  return ignoreCase ? asciiLower(a) == asciiLower(b) : a == b;
}

// What makes one of the shells that read these lines (bash, zsh, dash and other POSIX shells,
// ksh), or a shell it starts later, run code or read its commands differently. One table for
// every form: a user may eval lines made for one shell in another.
constexpr std::string_view kCodeNames[] = {
    // Where commands are looked up and which are passed over, startup files, the prompts and the
    // command run before each (expanded with command substitution at every prompt), how words
    // are split and options set.
    "PATH", "IFS", "CDPATH", "ENV", "BASH_ENV", "PROMPT_COMMAND", "PS0", "PS1", "PS2", "PS3", "PS4",
    "SHELLOPTS", "BASHOPTS", "GLOBIGNORE", "BASH_LOADABLES_PATH", "EXECIGNORE",
    // Mail checks: an interactive shell expands the messages of MAILPATH (command substitution
    // included) before a prompt.
    "MAIL", "MAILPATH", "MAILCHECK",
    // bash's tables of hashed commands and aliases, its compatibility level and POSIX mode (both
    // change how it parses), readline's startup file (key bindings can type commands), the
    // editor that fc runs, the history file written at exit, the history characters, and the
    // time-out and end-of-file rules of reading commands; the file descriptor its traces go to.
    "BASH_CMDS", "BASH_ALIASES", "BASH_COMPAT", "POSIXLY_CORRECT", "INPUTRC", "FCEDIT", "HISTFILE",
    "histchars", "TMOUT", "IGNOREEOF", "BASH_XTRACEFD",
    // zsh: its search paths, also as the lower-case arrays tied to them, and its startup folder;
    // its prompts, upper and lower case (with promptsubst they run commands), the correction
    // prompt and the mark after a partial line; the commands run for a redirection without one;
    // the hook arrays of functions run around every command.
    "FPATH", "ZDOTDIR", "path", "fpath", "cdpath", "module_path", "MODULE_PATH", "mailpath", "prompt",
    "PROMPT", "PROMPT2", "PROMPT3", "PROMPT4", "RPROMPT", "RPROMPT2", "RPS1", "RPS2", "SPROMPT",
    "PROMPT_EOL_MARK", "HISTCHARS", "NULLCMD", "READNULLCMD", "precmd_functions", "preexec_functions",
    "chpwd_functions", "periodic_functions", "zshaddhistory_functions", "zshexit_functions",
    // ksh93: the editor of its hist command.
    "HISTEDIT",
    // The C library: character set converters loaded as code, locale files, tunables.
    "GCONV_PATH", "LOCPATH", "GLIBC_TUNABLES"};
constexpr std::string_view kCodePrefixes[] = {"BASH_FUNC_", "LD_", "DYLD_"};
constexpr NameList kCodeVariables{kCodeNames, kCodePrefixes};

// What decides where this program or another client sends credentials, whom TLS trusts or
// through what connections go: the Vault clients' own settings (this program's among them), the
// trust stores, key logs and verification switches of the TLS libraries and their users, the
// resolver's host aliases and search domain, and proxies (http_proxy, HTTPS_PROXY, NO_PROXY,
// npm_config_proxy, ... in any letter case). The writer of a secret is trusted with the
// application's environment, never with the reader's credentials.
constexpr std::string_view kClientNames[] = {
    "SSL_CERT_FILE", "SSL_CERT_DIR", "SSLKEYLOGFILE", "CURL_CA_BUNDLE", "CURL_HOME", "REQUESTS_CA_BUNDLE",
    "NODE_EXTRA_CA_CERTS", "NODE_TLS_REJECT_UNAUTHORIZED", "PYTHONHTTPSVERIFY", "HOSTALIASES",
    "LOCALDOMAIN", "RES_OPTIONS"};
constexpr std::string_view kClientPrefixes[] = {"VAULT_", "SECREX_", "OPENSSL_"};
constexpr std::string_view kClientSuffixes[] = {"_proxy"};
constexpr NameList kClientVariables{kClientNames, kClientPrefixes, kClientSuffixes};

// Windows' own names, left out by the powershell and cmd forms and compared without regard to
// letter case as Windows compares them (Path and PATH are one variable there). Conservatively
// more than the search paths: the folders that programs and scripts load other programs and
// libraries from by name, and cmd's dynamic variables, which a variable of the same name hides
// from every batch script run later ("%CD%\tool.exe" would then run from wherever the secret
// says).
constexpr std::string_view kWindowsCodeNames[] = {
    // how commands are found and run: the extensions tried, the command interpreter, PowerShell's
    // module path
    "PATHEXT", "COMSPEC", "PSModulePath",
    // the system's and the programs' folders
    "SystemRoot", "windir", "SystemDrive", "ProgramFiles", "ProgramW6432", "CommonProgramFiles",
    "CommonProgramW6432", "ProgramData", "ALLUSERSPROFILE",
    // PowerShell's execution policy and language mode, and the compatibility layer programs start in
    "PSExecutionPolicyPreference", "__PSLockdownPolicy", "__COMPAT_LAYER",
    // cmd's dynamic variables
    "CD", "DATE", "TIME", "RANDOM", "ERRORLEVEL", "CMDEXTVERSION", "CMDCMDLINE", "HIGHESTNUMANODENUMBER"};
// The .NET runtime's profilers, startup hooks and settings, some of which load code into every
// .NET program started later, PowerShell itself among them.
constexpr std::string_view kWindowsCodePrefixes[] = {"COR_", "CORECLR_", "DOTNET_", "COMPlus_"};
constexpr NameList kWindowsCodeVariables{kWindowsCodeNames, kWindowsCodePrefixes};

}  // namespace

bool isName(std::string_view key, std::string_view name, bool ignoreCase) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!sameLetters(key[i], name[i], ignoreCase)) return false;
  return true;
}

bool hasPrefix(std::string_view key, std::string_view prefix, bool ignoreCase) {
  return key.size() >= prefix.size() && isName(key.substr(0, prefix.size()), prefix, ignoreCase);
}

}  // namespace parts

using namespace parts;

bool isShellName(std::string_view key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

bool isCodeVariable(std::string_view key) {
  return kCodeVariables.holds(key, false);
}

bool isCodeVariableFor(ShellForm form, std::string_view key) {
  switch (form) {
    case ShellForm::fish:
      return isCodeVariable(key) || isFishCodeVariable(key);
    case ShellForm::powershell:
    case ShellForm::cmd:
      return kCodeVariables.holds(key, true) || kWindowsCodeVariables.holds(key, true);
    default:
      return isCodeVariable(key);
  }
}

bool isClientVariable(std::string_view key, bool ignoreCase) {
  return kClientVariables.holds(key, ignoreCase);
}

const char* skipReason(ShellForm form, std::string_view key) {
  if (!isShellName(key)) return kNotAShellName;
  if (isCodeVariableFor(form, key)) return kDecidesCode;
  if (isClientVariable(key, form == ShellForm::powershell || form == ShellForm::cmd)) return kSteersClients;
  return nullptr;
}

}  // namespace shell
