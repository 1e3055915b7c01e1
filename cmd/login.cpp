// The hidden login command: logs in with an auth method and keeps the token where every later run
// looks for it (~/.vault-token), so that a CI job or a pod gets a token without another tool.
// The credentials are FIELD=VALUE arguments; a value can come from a file (@FILE) or standard
// input (-), so that secrets need not stand on the command line, and a password that is not given
// is asked for without echo. The token itself is never shown, unless --print asks for it on
// standard output (for VAULT_TOKEN="$(secrex login --print ...)").
#include <map>

#include "cli/quote.h"
#include "cli/settings.h"
#include "cmd/commands.h"
#include "platform/file.h"
#include "platform/oserror.h"
#include "platform/password_prompt.h"
#include "platform/terminal.h"
#include "vault/login.h"
#include "vault/request.h"

namespace cmd {
namespace {

// A JWT or a service account token is a few KiB; a file of more is not one.
constexpr std::size_t kMaxFieldFileBytes = 1024 * 1024;
const char* const kServiceAccountTokenFile = "/var/run/secrets/kubernetes.io/serviceaccount/token";

void trimTrailingBlanks(std::string& text) {
  text.erase(text.find_last_not_of(" \t\r\n\v\f") + 1);
}

// The value of a file named by FIELD=@FILE (pipes and process substitutions included).
cli::Result readFieldFile(const std::string& path, std::string& value) {
  if (platform::FileResult failed = platform::readWholeFile(path, value, {}, kMaxFieldFileBytes))
    return cli::Error{failed->message()};
  trimTrailingBlanks(value);
  return std::nullopt;
}

// Standard input gives one value only: the first reader takes all of it.
struct StandardInput {
  cli::Input& in;
  std::string takenBy;  // the field that took it

  cli::Result take(const std::string& field, std::string& value) {
    if (!takenBy.empty())
      return cli::Error{"standard input can give only one field: " + cli::quote(takenBy) + " and " +
                        cli::quote(field) + " both ask for it"};
    takenBy = field;
    value.clear();
    if (int cause = in.readAll(value)) return cli::Error{"read standard input: " + platform::reasonFor(cause)};
    trimTrailingBlanks(value);
    return std::nullopt;
  }
};

// FIELD=VALUE, FIELD=@FILE and FIELD=- into the fields of the login, each named once.
cli::Result readFields(const std::vector<std::string>& args, StandardInput& input,
                       std::map<std::string, std::string>& fields) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::size_t equals = arg.find('=');
    if (equals == std::string::npos || equals == 0)
      return cli::Error{"expected FIELD=VALUE, FIELD=@FILE or FIELD=-, got " + cli::quote(arg)};
    std::string name = arg.substr(0, equals);
    std::string value = arg.substr(equals + 1);
    if (fields.count(name)) return cli::Error{"field " + cli::quote(name) + " is given twice"};
    if (value == "-") {
      if (cli::Result failed = input.take(name, value)) return failed;
    } else if (!value.empty() && value[0] == '@') {
      if (cli::Result failed = readFieldFile(value.substr(1), value)) return failed;
    }
    fields[name] = std::move(value);
  }
  return std::nullopt;
}

cli::Result requireFields(const std::string& method, const std::map<std::string, std::string>& fields,
                          std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!fields.count(name)) return cli::Error{method + " login needs " + name + "=VALUE"};
  return std::nullopt;
}

// The password, when the command line gave none: typed at the terminal without echo, or the
// whole of standard input when that is no terminal (a pipe, a file).
cli::Result askForPassword(cli::Command& cmd, StandardInput& input, std::string& password) {
  if (!platform::isTerminal(0)) return input.take("password", password);
  int cause = platform::readLineUnechoed(password, [&cmd] {
    cmd.err() << "Password (will be hidden): ";
    cmd.err().flush();
  });
  cmd.err() << '\n';
  cmd.err().flush();
  if (cause) return cli::Error{"read password from the terminal: " + platform::reasonFor(cause)};
  return std::nullopt;
}

// The method's own defaults and checks; the user name of the methods that put it in the path.
cli::Result completeFields(cli::Command& cmd, const std::string& method, StandardInput& input,
                           std::map<std::string, std::string>& fields, std::optional<std::string>& userName) {
  if (vault::takesUserNameInPath(method)) {
    if (cli::Result missing = requireFields(method, fields, {"username"})) return missing;
    userName = fields["username"];
    fields.erase("username");
    if (!fields.count("password"))
      if (cli::Result failed = askForPassword(cmd, input, fields["password"])) return failed;
  } else if (method == "kubernetes") {
    if (!fields.count("jwt")) {
      std::string token;
      if (platform::FileResult failed = platform::readWholeFile(kServiceAccountTokenFile, token, {}, kMaxFieldFileBytes))
        return cli::Error{"kubernetes login needs jwt=VALUE, and the service account token cannot be read: " +
                          failed->message()};
      trimTrailingBlanks(token);
      fields["jwt"] = std::move(token);
    }
  } else if (method == "jwt") {
    return requireFields(method, fields, {"role", "jwt"});
  } else if (method == "approle") {
    return requireFields(method, fields, {"role_id", "secret_id"});
  }
  return std::nullopt;
}

// "768h", "1h30m", "45s": the token's lifetime as people read it.
std::string lifetimeText(long long seconds) {
  if (seconds <= 0) return "does not expire";
  std::string text;
  if (long long hours = seconds / 3600) text += std::to_string(hours) + "h";
  if (long long minutes = seconds % 3600 / 60) text += std::to_string(minutes) + "m";
  if (long long rest = seconds % 60) text += std::to_string(rest) + "s";
  return text;
}

// One line that says who logged in and what the token may do, for how long; never the token.
std::string loginLine(const std::string& method, const std::string& mount, const vault::LoginReply& reply) {
  std::string line = "Logged in with " + method;
  if (mount != method) line += " at " + cli::escapedText(mount);
  std::string who;
  for (const auto& [name, value] : reply.metadata)
    who += (who.empty() ? "" : ", ") + cli::escapedText(name) + "=" + cli::escapedText(value);
  if (!who.empty()) line += " as " + who;
  std::string policies;
  for (const std::string& policy : reply.policies)
    policies += (policies.empty() ? "" : ", ") + cli::escapedText(policy);
  line += "; policies: " + (policies.empty() ? std::string("none") : policies);
  line += "; lifetime: " + lifetimeText(reply.leaseSeconds);
  return line;
}

cli::Result runLogin(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& method = args[0];
  const std::string mount = cmd.findFlag("path")->changed ? cmd.flagString("path") : method;
  const bool print = cmd.flagBool("print");

  StandardInput input{cmd.in(), {}};
  std::map<std::string, std::string> fields;
  std::optional<std::string> userName;
  if (cli::Result failed = readFields(args, input, fields)) return failed;
  if (cli::Result failed = completeFields(cmd, method, input, fields, userName)) return failed;

  vault::LoginResult login =
      vault::logIn(mount, userName, std::vector<std::pair<std::string, std::string>>(fields.begin(), fields.end()));
  if (!login.reply) return errorOf(*login.failure);

  std::string line = loginLine(method, mount, *login.reply);
  if (print) {
    cmd.out() << login.reply->token << '\n';
  } else {
    vault::StoredToken stored = vault::storeToken(login.reply->token);
    if (stored.failure) return cli::Error{"store the token: " + stored.failure->text()};
    line += "; token stored in " + stored.file;
    // The token file is read only when no token is set: say so rather than let the next run
    // quietly use the other one.
    if (cli::Settings::instance().isSet("TOKEN"))
      cmd.err() << "Warning: a token is set (VAULT_TOKEN or --token): runs that have it use it, not "
                << stored.file << '\n';
  }
  cmd.err() << line << '\n';
  return cli::flushOutput(cmd);
}

}  // namespace

CommandRecord loginCommand() {
  return {.use = "login <method> [field=value...]",
          .shortText = "Log in with an auth method and store the token",
          .longText = "Log in with an auth method (approle, jwt, kubernetes, userpass, ldap, ...) and store the token "
                      "in ~/.vault-token, where later runs find it. A field's value can be read from a file "
                      "(field=@FILE) or from standard input (field=-).",
          .args = cli::minimumArgs(1),
          .run = runLogin,
          .hidden = true,
          .unlisted = true,
          .addFlags = [](cli::FlagSet& flags) {
            flags.addString("path", "", "", "Mount path of the auth method (default: the method's name)");
            flags.addBool("print", "", false, "Print the token on standard output instead of storing it");
          }};
}

}  // namespace cmd
