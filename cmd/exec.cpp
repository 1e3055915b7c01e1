// The exec command: runs a program with secrets in its environment, the safe alternative to
// eval'ing `read --shell`: no shell reads the values, so nothing in them can run as code, and the
// secrets are never printed. Every path is read before anything is started, so a failed read
// starts nothing. The program gets the environment secrex was started with (what a .env file set
// for secrex's own settings is secrex's, and is not handed on) and one variable per key; a key
// given by several paths takes the later path's value, and a key replaces an inherited variable of
// the same name. Keys are left out with the warnings and the rule of `read --shell`: the writer of
// a secret is trusted with the application's environment, not with what code runs or where the
// reader's credentials go.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/quote.h"
#include "cmd/commands.h"
#include "platform/environment.h"
#include "platform/launch.h"
#include "shell/forms.h"
#include "vault/http.h"

namespace cmd {
namespace {

constexpr const char* kUsageHint = "use secrex exec PATH... -- COMMAND [ARG...]";

// The rule of `read --shell` for this system's names: on Windows the cmd form's, which compares
// names without regard to letter case and knows the system's own (PATHEXT, COMSPEC, ...); else
// the bash form's, shared by the POSIX shells a program may start.
shell::ShellForm namesForm() {
  return platform::environmentNamesIgnoreCase() ? shell::ShellForm::cmd : shell::ShellForm::bash;
}

// A key as the variable's name: --upcase makes ASCII letters upper case, --sanitize turns every
// character that is not an ASCII letter, digit or "_" into "_" and puts "_" before a leading
// digit (db-password: DB_PASSWORD with both).
std::string variableName(std::string_view key, bool upcase, bool sanitize) {
  std::string name;
  if (sanitize && !key.empty() && key[0] >= '0' && key[0] <= '9') name += '_';
  for (char c : key) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (sanitize && !plain) c = '_';
    if (upcase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name += c;
  }
  return name;
}

// A name as one variable of this system: on Windows the same in any letter case. Names that pass
// the skip rule are ASCII, where folding ASCII letters is the system's comparison.
std::string foldedName(std::string_view name) {
  std::string folded(name);
  if (platform::environmentNamesIgnoreCase())
    for (char& c : folded)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The variables of the secrets, in the order first given, each with the value of the last path
// that gives it.
class SecretVariables {
 public:
  void set(std::string name, std::string value) {
    auto [at, added] = index_.try_emplace(foldedName(name), variables_.size());
    if (added)
      variables_.emplace_back(std::move(name), std::move(value));
    else
      variables_[at->second] = {std::move(name), std::move(value)};
  }

  bool holds(std::string_view name) const {
    if (index_.contains(foldedName(name))) return true;
    // A name outside ASCII can still be one of them where the system folds more than ASCII.
    if (isAscii(name) || !platform::environmentNamesIgnoreCase()) return false;
    for (const auto& [ours, value] : variables_)
      if (platform::sameEnvironmentName(ours, name)) return true;
    return false;
  }

  std::vector<std::pair<std::string, std::string>>& list() { return variables_; }

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
  std::map<std::string, std::size_t> index_;
};

// Adds the members of one secret, with a warning on `err` for each key left out.
void addSecret(const vault::SecretText& secret, SecretVariables& variables, bool upcase, bool sanitize,
               cli::Output& err) {
  const shell::ShellForm form = namesForm();
  vault::JsonMember member;
  for (vault::SecretText::Walk walk(secret); walk.next(member);) {
    std::string name = variableName(member.key, upcase, sanitize);
    const char* refusal = shell::skipReason(form, name);
    std::string value;
    if (!refusal) {
      if (member.isString()) {
        std::string_view piece;
        for (vault::JsonStringPieces each(member); each.next(piece);) value += piece;
      } else {
        value = vault::writeJsonCompact(member.value());
      }
      if (value.find('\0') != std::string::npos) refusal = "an environment variable cannot hold a NUL byte";
    }
    if (refusal) {
      err << "Warning: skipping key " << cli::quote(member.key);
      if (name != member.key) err << " (as " << cli::quote(name) << ")";
      err << ": " << refusal << "\n";
      continue;
    }
    variables.set(std::move(name), std::move(value));
  }
}

cli::Result runExec(cli::Command& cmd, const std::vector<std::string>& args) {
  if (!cmd.argsBeforeDashes) return cli::Error{"\"--\" must come between the paths and the command: " + std::string(kUsageHint)};
  const std::size_t pathCount = *cmd.argsBeforeDashes;
  if (pathCount == 0) return cli::Error{"no secret path before \"--\": " + std::string(kUsageHint)};
  if (pathCount == args.size()) return cli::Error{"no command after \"--\": " + std::string(kUsageHint)};
  const bool upcase = cmd.flagBool("upcase"), sanitize = cmd.flagBool("sanitize");

  // Every read before anything is started: a program that starts without its secrets fails later
  // and less clearly.
  SecretVariables variables;
  for (std::size_t i = 0; i < pathCount; ++i) {
    vault::GetTextResult result = vault::GetSecretText(args[i]);
    if (!result.secret) return errorOf(*result.failure);
    addSecret(*result.secret, variables, upcase, sanitize, cmd.err());
  }

  std::vector<std::pair<std::string, std::string>> environment;
  for (auto& entry : platform::startingEnvironment())
    if (!variables.holds(entry.first)) environment.push_back(std::move(entry));
  for (auto& entry : variables.list()) environment.push_back(std::move(entry));

  // The program takes this process's place: what is buffered here would be lost with it.
  if (cli::Result error = cli::flushOutput(cmd)) return error;
  cmd.err().flush();
  const std::vector<std::string> command(args.begin() + static_cast<std::ptrdiff_t>(pathCount), args.end());
  platform::LaunchFailure failure = platform::runInPlace(command, environment);
  if (failure.notFound) return cli::Error{"command not found: " + cli::quote(command[0]), false, 127};
  return cli::Error{"cannot run " + cli::quote(command[0]) + ": " + failure.reason, false, 126};
}

}  // namespace

CommandRecord execCommand() {
  return {.use = "exec <path>... -- <command> [<arg>...]",
          .shortText = "Run a program with secrets in its environment",
          .longText =
              "Reads every secret, then runs the command with one environment variable per key,\n"
              "added to the environment secrex was started with. No shell is involved.",
          .run = runExec,
          .hidden = true,
          .unlisted = true,
          .addFlags = [](cli::FlagSet& flags) {
            flags.addBool("upcase", "", false, "Make variable names upper case");
            flags.addBool("sanitize", "", false, "Turn characters other than letters, digits and _ into _");
          }};
}

}  // namespace cmd
