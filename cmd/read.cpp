// The read command: prints a secret as indented JSON, or as shell lines for eval.

#include "cli/quote.h"
#include "cmd/commands.h"
#include "vault/http.h"

namespace cmd {
namespace {

bool isShellName(const std::string& key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

// The value inside $'...': printable ASCII as itself (quotes and backslashes escaped), control
// characters as \a \b \f \n \r \t \v or \xHH, and every byte outside ASCII as \xHH, which
// the shell turns back into that byte whatever its locale.
std::string shellQuotedBody(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() + value.size() / 4);
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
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
    if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// One export line per key, in key order. Keys that are not shell variable names are left out
// with a warning: the lines are meant for eval, where such a key would run as a command.
void writeShellLines(const cli::Command& cmd, const vault::SecretData& secret) {
  std::string out;
  for (const auto& [key, value] : secret) {
    if (!isShellName(key)) {
      cmd.err() << "Warning: skipping key " << cli::quote(key) << ": not a valid shell variable name\n";
      continue;
    }
    const std::string* text = value.string();
    std::string body = shellQuotedBody(text ? *text : vault::writeJsonCompact(value));
    out += key + "=$'" + body + "'; export " + key + ";\n";
  }
  cmd.out() << out;
}

cli::Result runRead(cli::Command& cmd, const std::vector<std::string>& args) {
  vault::GetResult result = vault::GetSecret(args[0]);
  if (!result.secret) return cli::Error{result.failure->text()};
  if (cmd.flagBool("shell"))
    writeShellLines(cmd, *result.secret);
  else
    cmd.out() << vault::writeJson(*result.secret) << '\n';
  return cli::flushOutput(cmd);
}

}  // namespace

void addReadCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "read <path>";
  cmd->shortText = "read Short";
  cmd->longText = "read Long";
  cmd->args = cli::exactArgs(1);
  cmd->run = runRead;
  cmd->flags.addBool("shell", "s", false, "Format output for eval(...)");
  root.add(std::move(cmd));
}

}  // namespace cmd
