#include "cmd/shell_lines.h"

#include <array>
#include <cctype>
#include <functional>
#include <span>
#include <utility>

#include "cli/envfile.h"
#include "cli/quote.h"

namespace cmd {
namespace {

constexpr char kHex[] = "0123456789abcdef";

constexpr const char* kNotAShellName = "not a valid shell variable name";
constexpr const char* kDecidesCode = "a variable that decides what code runs";
constexpr const char* kSteersClients = "a variable that steers Vault clients, TLS or proxies";
constexpr const char* kHoldsNul = "a value holding a NUL byte, which no environment variable can hold";
constexpr const char* kTooLongForDotEnv = "a value too long for a .env line (65535 bytes)";
constexpr const char* kNotUtf8ForDotEnv =
    "a value that is not UTF-8 text, which dotenv readers would change";
constexpr const char* kNoDotEnvQuotes =
    "a value that no quoting of a .env line gives back exactly to every dotenv reader";
constexpr const char* kCommentInDotEnv =
    "a value with \"#\" and quotes that a .env line cannot give back exactly";
constexpr const char* kTooLongForCmd = "a value too long for a cmd line (8191 characters)";
constexpr const char* kChangedByCmd =
    "a value that cmd would change (%, !, \", control characters and bytes outside ASCII cannot stand in its "
    "lines)";

// The longest line that the .env loader (cli/envfile.cpp) reads, line break not counted.
constexpr std::size_t kDotEnvLineLimit = 65535;
// The longest command that cmd runs, line break not counted.
constexpr std::size_t kCmdLineLimit = 8191;

// ---- bash

// Bytes that stand for themselves inside $'...': printable ASCII but the quotes and the
// backslash. A table, as values of hundreds of MiB are looked at byte by byte.
constexpr auto kStandsForItself = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7f; ++c) table[c] = c != '"' && c != '\\' && c != '\'';
  return table;
}();

// Appends the value as it stands inside $'...': printable ASCII as itself (quotes and
// backslashes escaped), control characters as \a \b \f \n \r \t \v or \xHH, and every byte
// outside ASCII as \xHH, which the shell turns back into that byte whatever its locale. Runs of
// bytes that stand for themselves are appended in one piece.
void appendShellQuoted(std::string& out, std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t run = i;
    while (run < value.size() && kStandsForItself[static_cast<unsigned char>(value[run])]) ++run;
    out.append(value, i, run - i);
    if (run == value.size()) break;
    auto c = static_cast<unsigned char>(value[run]);
    i = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\'':
        out += "\\x27";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
}

// ---- posix and fish

// Inside '...' a POSIX shell takes every byte as it is, line breaks included, and nothing ends
// the quotes but the next "'": a quote of the value closes them, adds an escaped quote and opens
// them again. No byte of any multi-byte character set a shell may run in has 0x27 as a part of
// another character, so the quotes are found whatever the locale.
void appendPosixQuoted(std::string& out, std::string_view value) {
  for (std::size_t i = 0;;) {
    std::size_t quote = value.find('\'', i);
    out.append(value.substr(i, quote - i));
    if (quote == std::string_view::npos) return;
    out += "'\\''";
    i = quote + 1;
  }
}

// fish reads '...' as a POSIX shell does but for two escapes: \\ for a backslash and \' for a
// quote; every other byte, line breaks included, stands for itself (fish keeps bytes that are
// not text in its locale as they are). A quote of the value is written as a POSIX shell writes
// it, closed quotes around an escaped one ('\''), never as \' inside them: bash and dash end the
// quotes at that "'", and would run what follows if these lines were evaluated there. So the
// quotes stand where they stand in the posix form, and bash or dash reading the lines by mistake
// take every value as text too (with its backslashes doubled).
void appendFishQuoted(std::string& out, std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t run = i;
    while (run < value.size() && value[run] != '\\' && value[run] != '\'') ++run;
    out.append(value, i, run - i);
    if (run == value.size()) break;
    out += value[run] == '\\' ? "\\\\" : "'\\''";
    i = run + 1;
  }
}

// ---- PowerShell

// Characters written inside PowerShell's '...': printable ASCII, where only "'" is special (it is
// doubled). Everything else, line breaks and controls as well as every character outside ASCII,
// is written as its UTF-16 code unit, [char]0xHHHH, so that the lines are printable ASCII: the
// usual eval, `... | Out-String | Invoke-Expression`, reads the program's output as lines in the
// console's code page (which is seldom UTF-8) and joins them with the system's line break, which
// would change line breaks and characters kept inside the quotes. PowerShell also takes the
// typographic quotes U+2018 to U+201B as single quotes: as [char] they never stand inside any.
constexpr auto kPowerShellPlain = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7f; ++c) table[c] = true;
  return table;
}();

// Whether a value has to be written as -join (...): whether it holds a character that cannot
// stand inside PowerShell's quotes.
bool needsJoin(std::string_view value) {
  for (char c : value)
    if (!kPowerShellPlain[static_cast<unsigned char>(c)]) return true;
  return false;
}

void appendDoubledQuotes(std::string& out, std::string_view text) {
  for (std::size_t i = 0;;) {
    std::size_t quote = text.find('\'', i);
    out.append(text.substr(i, quote - i));
    if (quote == std::string_view::npos) return;
    out += "''";
    i = quote + 1;
  }
}

// The elements of -join ('text', [char]0x000a, 'more'): quoted runs of plain characters and one
// [char] per UTF-16 code unit of the others. A flat list, not a chain of "+": a long chain would
// nest as deep as the value is long when PowerShell compiles it. A value is given a piece at a
// time; pieces end on character boundaries (JsonStringPieces makes them so).
class PowerShellElements {
 public:
  explicit PowerShellElements(std::string& out) : out_(out) {}

  void add(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
      std::size_t run = i;
      while (run < piece.size() && kPowerShellPlain[static_cast<unsigned char>(piece[run])]) ++run;
      if (run > i) {
        if (!quoted_) {
          separate();
          out_ += '\'';
          quoted_ = true;
        }
        appendDoubledQuotes(out_, piece.substr(i, run - i));
      }
      if (run == piece.size()) break;
      if (quoted_) {
        out_ += '\'';
        quoted_ = false;
      }
      cli::DecodedRune decoded = cli::decodeRune(piece, run);
      // Values come decoded from JSON, which makes them UTF-8; a byte that is not would be read
      // as U+FFFD, as the JSON reader reads it.
      int rune = decoded.rune < 0 ? 0xfffd : decoded.rune;
      if (rune >= 0x10000) {
        codeUnit(0xd800 + ((rune - 0x10000) >> 10));
        codeUnit(0xdc00 + ((rune - 0x10000) & 0x3ff));
      } else {
        codeUnit(rune);
      }
      i = run + decoded.size;
    }
  }

  void finish() {
    if (quoted_) out_ += '\'';
  }

 private:
  void separate() {
    if (!first_) out_ += ", ";
    first_ = false;
  }
  void codeUnit(int unit) {
    separate();
    out_ += "[char]0x";
    for (int shift = 12; shift >= 0; shift -= 4) out_ += kHex[(unit >> shift) & 0xf];
  }

  std::string& out_;
  bool first_ = true;
  bool quoted_ = false;
};

// ---- the forms that are written as the value comes, a piece at a time

// One line of bash, posix, fish or powershell, made while the value's pieces are given.
// `joined`: a PowerShell value that needsJoin.
class StreamedLine {
 public:
  StreamedLine(ShellForm form, std::string& out, bool joined)
      : form_(form), out_(out), joined_(joined), elements_(out) {}

  void begin(std::string_view key) {
    switch (form_) {
      case ShellForm::posix:
        out_.append(key).append("='");
        return;
      case ShellForm::fish:
        out_.append("set -gx ").append(key).append(" '");
        return;
      case ShellForm::powershell:
        out_.append("$Env:").append(key).append(joined_ ? " = -join (" : " = '");
        return;
      default:
        out_.append(key).append("=$'");
        return;
    }
  }

  void add(std::string_view piece) {
    switch (form_) {
      case ShellForm::posix:
        appendPosixQuoted(out_, piece);
        return;
      case ShellForm::fish:
        appendFishQuoted(out_, piece);
        return;
      case ShellForm::powershell:
        if (joined_) {
          elements_.add(piece);
        } else {
          appendDoubledQuotes(out_, piece);
        }
        return;
      default:
        appendShellQuoted(out_, piece);
        return;
    }
  }

  void end(std::string_view key) {
    switch (form_) {
      case ShellForm::posix:
        out_.append("'; export ").append(key).append("\n");
        return;
      case ShellForm::fish:
        out_.append("'\n");
        return;
      case ShellForm::powershell:
        if (joined_) {
          elements_.finish();
          out_.append(")\n");
        } else {
          out_.append("'\n");
        }
        return;
      default:
        out_.append("'; export ").append(key).append(";\n");
        return;
    }
  }

 private:
  ShellForm form_;
  std::string& out_;
  bool joined_;
  PowerShellElements elements_;
};

// ---- .env

// The dotenv form is read by secrex's own loader (cli/envfile.cpp) and by the dotenv readers
// people use (python-dotenv, node's dotenv, compose), and it is sourced by sh and bash as well
// (set -a; . ./secrets.env). They agree on little beyond two kinds of quotes, so a value is
// written in the first of these that every one of them gives back exactly and in which a shell
// finds no syntax, and left out when neither does:
//
// - Double quotes, when the value holds none of " \ $ `: what a shell would take as syntax there
//   and the readers each escape or expand in their own way. Line breaks are written \n and \r,
//   which every reader turns back into them and which a shell leaves as text.
// - Single quotes, when the value holds no "'" and no line break (the loader reads a line at a
//   time; the readers turn a CR into a line feed). python-dotenv still takes \\ and \' as
//   escapes there and expands ${NAME}, so a value with a backslash before another or at its end,
//   or ${ before a }, is out too.
//
// Values must be UTF-8, which is how the readers decode the file; a byte that is not would come
// back as U+FFFD or fail the whole file.
constexpr auto kNotInDotEnvDoubleQuotes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\"\\$`")) table[c] = true;
  return table;
}();

bool fitsDotEnvDoubleQuotes(std::string_view value) {
  for (char c : value)
    if (kNotInDotEnvDoubleQuotes[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool fitsDotEnvSingleQuotes(std::string_view value) {
  if (value.find_first_of("'\n\r") != std::string_view::npos) return false;
  if (!value.empty() && value.back() == '\\') return false;
  if (value.find("\\\\") != std::string_view::npos) return false;
  std::size_t expansion = value.find("${");
  return expansion == std::string_view::npos || value.find('}', expansion) == std::string_view::npos;
}

bool isUtf8(std::string_view value) {
  for (std::size_t i = 0; i < value.size();) {
    if (static_cast<unsigned char>(value[i]) < 0x80) {
      ++i;
      continue;
    }
    cli::DecodedRune decoded = cli::decodeRune(value, i);
    if (decoded.rune < 0) return false;
    i += decoded.size;
  }
  return true;
}

std::string dotEnvDoubleQuoted(std::string_view key, std::string_view value) {
  std::string line = "export ";
  line.append(key).append("=\"");
  for (char c : value) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '"';
  return line;
}

std::string dotEnvSingleQuoted(std::string_view key, std::string_view value) {
  std::string line = "export ";
  line.append(key).append("='").append(value).append("'");
  return line;
}

// Whether the loader reads `line` as setting `key` to exactly `value`. No line refers to
// another (no "$" stands in double quotes), so a line read alone reads as in the file.
bool readsBack(const std::string& line, std::string_view key, std::string_view value) {
  cli::EnvFileParse parsed = cli::parseEnvFile(line);
  return !parsed.error && parsed.variables.size() == 1 && parsed.variables.begin()->first == key &&
         parsed.variables.begin()->second == value;
}

// A line of the .env file that every reader gives back as exactly the value. secrex's loader
// also takes a "#" for the start of a comment unless pieces holding a lone quote stand around
// it, and a value's own quotes between its "#"s can make a piece of it count as comment: the
// loader itself says whether a line reads back. Every line begins with "export ", which the
// readers drop: a key that begins with those letters keeps them.
FormLine dotEnvLine(std::string_view key, std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return {{}, kHoldsNul};
  if (!isUtf8(value)) return {{}, kNotUtf8ForDotEnv};
  const bool doubleQuoted = fitsDotEnvDoubleQuotes(value), singleQuoted = fitsDotEnvSingleQuotes(value);
  if (!doubleQuoted && !singleQuoted) return {{}, kNoDotEnvQuotes};
  bool tooLong = false;
  for (bool useDouble : {true, false}) {
    if (useDouble ? !doubleQuoted : !singleQuoted) continue;
    std::string line = useDouble ? dotEnvDoubleQuoted(key, value) : dotEnvSingleQuoted(key, value);
    if (line.size() > kDotEnvLineLimit) {
      tooLong = true;
      continue;
    }
    if (readsBack(line, key, value)) return {line + "\n", nullptr};
  }
  return {{}, tooLong ? kTooLongForDotEnv : kCommentInDotEnv};
}

// ---- cmd

// What cmd reads as itself inside set "...": printable ASCII but "%" (expanded as a variable
// when the line is read, quotes or not), "!" (expanded when delayed expansion is on, quotes or
// not) and '"' (it would end the quotes). The quotes keep & | < > ( ) and ^ literal: cmd's
// operators and its escape are taken as such only outside quotes, and ^ escapes inside quotes
// only in a line that holds a "!", which none does. Control characters are out: a line break
// ends the command, cmd drops every CR, and the others (tab, escape, Ctrl+Z ...) are no text
// that every console and batch file keeps as it is. So is every byte outside ASCII: cmd reads a
// batch file, and the output of a command in for /f, in the console's code page, seldom UTF-8.
constexpr auto kCmdPlain = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7f; ++c) table[c] = c != '%' && c != '!' && c != '"';
  return table;
}();

// set "KEY=value" and a line feed, the one line end of all the program's output (cmd reads
// batch files and for /f output with either). An empty value removes the variable: cmd cannot
// hold an empty one.
FormLine cmdLine(std::string_view key, std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return {{}, kHoldsNul};
  for (char c : value)
    if (!kCmdPlain[static_cast<unsigned char>(c)]) return {{}, kChangedByCmd};
  std::string line = "set \"";
  line.append(key).append("=").append(value).append("\"");
  if (line.size() > kCmdLineLimit) return {{}, kTooLongForCmd};
  return {line + "\n", nullptr};
}

// ---- names

// ASCII letter case only, whatever the C library's locale: names are ASCII (isShellName).
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(char a, char b, bool ignoreCase) {
  return ignoreCase ? asciiLower(a) == asciiLower(b) : a == b;
}

bool isName(std::string_view key, std::string_view name, bool ignoreCase) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!sameLetters(key[i], name[i], ignoreCase)) return false;
  return true;
}

bool hasPrefix(std::string_view key, std::string_view prefix, bool ignoreCase) {
  return key.size() >= prefix.size() && isName(key.substr(0, prefix.size()), prefix, ignoreCase);
}

// The longest name of the tables below.
constexpr std::size_t kLongestName = 32;

// Whole names ordered by their length, with where each length begins: a key is compared only
// with the few names as long as it is. Looked up for every key of a secret (100,000 of them, in
// the benchmarks), so no allocation and no pattern matching either.
template <std::size_t N>
struct NamesByLength {
  std::array<std::string_view, N> names{};
  std::array<std::size_t, kLongestName + 2> begin{};

  constexpr explicit NamesByLength(const std::string_view (&list)[N]) {
    std::size_t at = 0;
    for (std::size_t length = 0; length <= kLongestName + 1; ++length) {
      begin[length] = at;
      for (std::string_view name : list)
        if (name.size() == length) names[at++] = name;
    }
    if (at != N) throw "a name longer than kLongestName";  // fails the constant evaluation
  }

  bool holds(std::string_view key, bool ignoreCase) const {
    if (key.size() > kLongestName) return false;
    for (std::size_t i = begin[key.size()]; i < begin[key.size() + 1]; ++i)
      if (isName(key, names[i], ignoreCase)) return true;
    return false;
  }
};

// A table of names: whole names and name prefixes in the letter case the shells use, and
// suffixes that count in any letter case.
template <std::size_t N>
struct NameList {
  NamesByLength<N> names;
  std::span<const std::string_view> prefixes;
  std::span<const std::string_view> anyCaseSuffixes = {};

  constexpr NameList(const std::string_view (&list)[N], std::span<const std::string_view> prefixList,
                     std::span<const std::string_view> suffixList = {})
      : names(list), prefixes(prefixList), anyCaseSuffixes(suffixList) {}

  bool holds(std::string_view key, bool ignoreCase) const {
    if (names.holds(key, ignoreCase)) return true;
    for (std::string_view prefix : prefixes)
      if (hasPrefix(key, prefix, ignoreCase)) return true;
    for (std::string_view suffix : anyCaseSuffixes)
      if (key.size() >= suffix.size() && isName(key.substr(key.size() - suffix.size()), suffix, true))
        return true;
    return false;
  }
};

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

// fish's own settings: where it finds functions and completions (fish_function_path,
// fish_complete_path, its __fish_*_dir), the paths it puts before PATH (fish_user_paths), the
// function it runs to set up key bindings (fish_key_bindings). Conservatively every fish_ and
// __fish name, as fish may give any of them a meaning. And where a fish started later finds its
// startup files and the functions it loads (config.fish, conf.d, vendor functions), as ZDOTDIR
// is for zsh.
constexpr std::string_view kFishCodeNames[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
constexpr std::string_view kFishCodePrefixes[] = {"fish_", "__fish"};
constexpr NameList kFishCodeVariables{kFishCodeNames, kFishCodePrefixes};

// Windows' own names, compared without regard to letter case as Windows compares them (Path and
// PATH are one variable there). Conservatively more than the search paths: the folders that
// programs and scripts load other programs and libraries from by name, and cmd's dynamic
// variables, which a variable of the same name hides from every batch script run later
// ("%CD%\tool.exe" would then run from wherever the secret says).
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

// Calls `take` with each piece of the member's value (a value that is not a string is the one
// piece `json`), until it returns false; false then.
bool forEachPiece(const vault::JsonMember& member, const std::string* json,
                  const std::function<bool(std::string_view)>& take) {
  if (json) return take(*json);
  std::string_view piece;
  for (vault::JsonStringPieces pieces(member); pieces.next(piece);)
    if (!take(piece)) return false;
  return true;
}

}  // namespace

std::optional<ShellForm> shellFormNamed(std::string_view name) {
  if (name.empty()) return ShellForm::bash;
  static constexpr std::pair<std::string_view, ShellForm> kForms[] = {
      {"bash", ShellForm::bash},     {"posix", ShellForm::posix},           {"fish", ShellForm::fish},
      {"dotenv", ShellForm::dotenv}, {"powershell", ShellForm::powershell}, {"cmd", ShellForm::cmd}};
  for (const auto& [formName, form] : kForms)
    if (isName(name, formName, true)) return form;
  return std::nullopt;
}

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
      return isCodeVariable(key) || kFishCodeVariables.holds(key, false);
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

std::string shellLine(const std::string& key, const vault::JsonValue& value) {
  const std::string* text = value.string();
  return formLine(ShellForm::bash, key, text ? *text : vault::writeJsonCompact(value)).text;
}

FormLine formLine(ShellForm form, std::string_view key, std::string_view value) {
  switch (form) {
    case ShellForm::dotenv:
      return dotEnvLine(key, value);
    case ShellForm::cmd:
      return cmdLine(key, value);
    default:
      break;
  }
  // bash writes a NUL byte as \x00, where bash ends the value; the other forms cannot write it.
  if (form != ShellForm::bash && value.find('\0') != std::string_view::npos) return {{}, kHoldsNul};
  FormLine line;
  StreamedLine made(form, line.text, form == ShellForm::powershell && needsJoin(value));
  made.begin(key);
  made.add(value);
  made.end(key);
  return line;
}

void writeShellLines(const vault::SecretText& secret, cli::Output& out, cli::Output& err, ShellForm form) {
  std::string lines;
  // Writes out what has been made once it is a part's worth; false when that fails.
  auto written = [&] {
    if (lines.size() < vault::kTextPartSize) return true;
    out << lines;
    lines.clear();
    return out.flush();
  };
  const bool bounded = form == ShellForm::dotenv || form == ShellForm::cmd;
  vault::JsonMember member;
  for (vault::SecretText::Walk walk(secret); walk.next(member);) {
    const char* refusal = skipReason(form, member.key);
    if (!refusal) {
      std::optional<std::string> json;
      if (!member.isString()) json = vault::writeJsonCompact(member.value());
      const std::string* jsonText = json ? &*json : nullptr;
      if (bounded) {
        // Lines of these forms are short, so the value is taken whole (up to the longest line
        // that could hold it) and the line made and checked at once.
        const std::size_t limit = form == ShellForm::dotenv ? kDotEnvLineLimit : kCmdLineLimit;
        std::string value;
        bool fits = forEachPiece(member, jsonText, [&](std::string_view piece) {
          if (value.size() + piece.size() > limit) return false;
          value.append(piece);
          return true;
        });
        FormLine made = fits ? formLine(form, member.key, value)
                             : FormLine{{}, form == ShellForm::dotenv ? kTooLongForDotEnv : kTooLongForCmd};
        refusal = made.refusal;
        lines += made.text;
      } else {
        // A value is looked over before its line is begun, as what is written of a line cannot
        // be taken back: for a NUL byte, and for PowerShell for what decides its form.
        bool nul = false, joined = false;
        if (form != ShellForm::bash) {
          forEachPiece(member, jsonText, [&](std::string_view piece) {
            nul = piece.find('\0') != std::string_view::npos;
            joined = joined || (form == ShellForm::powershell && needsJoin(piece));
            return !nul;
          });
        }
        if (nul) {
          refusal = kHoldsNul;
        } else {
          StreamedLine line(form, lines, joined);
          line.begin(member.key);
          bool allWritten = forEachPiece(member, jsonText, [&](std::string_view piece) {
            line.add(piece);
            return written();
          });
          if (!allWritten) return;
          line.end(member.key);
        }
      }
    }
    if (refusal) {
      err << "Warning: skipping key " << cli::quote(member.key) << ": " << refusal << "\n";
      continue;
    }
    if (!written()) return;
  }
  out << lines;
}

}  // namespace cmd
