#include "cmd/shell_lines.h"

#include <cctype>

#include "cli/quote.h"

namespace cmd {
namespace {

// The value inside $'...': printable ASCII as itself (quotes and backslashes escaped), control
// characters as \a \b \f \n \r \t \v or \xHH, and every byte outside ASCII as \xHH, which
// the shell turns back into that byte whatever its locale.
std::string shellQuotedBody(std::string_view value) {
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

}  // namespace

bool isShellName(std::string_view key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

bool isCodeVariable(std::string_view key) {
  static constexpr std::string_view kNames[] = {
      // bash and POSIX shells
      "PATH", "IFS", "CDPATH", "ENV", "BASH_ENV", "PROMPT_COMMAND", "PS0", "PS1", "PS2", "PS3", "PS4",
      "SHELLOPTS", "BASHOPTS", "GLOBIGNORE", "BASH_LOADABLES_PATH",
      // zsh: its search paths, also as the lower-case arrays tied to them, and its other prompts
      "FPATH", "ZDOTDIR", "path", "fpath", "cdpath", "module_path", "MODULE_PATH", "PROMPT", "PROMPT2",
      "PROMPT3", "PROMPT4", "RPROMPT", "RPROMPT2", "RPS1", "RPS2",
      // the C library's character set converters, loaded as code
      "GCONV_PATH"};
  static constexpr std::string_view kPrefixes[] = {"BASH_FUNC_", "LD_", "DYLD_"};
  for (std::string_view name : kNames)
    if (key == name) return true;
  for (std::string_view prefix : kPrefixes)
    if (key.starts_with(prefix)) return true;
  return false;
}

std::string shellLine(const std::string& key, const vault::JsonValue& value) {
  const std::string* text = value.string();
  std::string body = shellQuotedBody(text ? *text : vault::writeJsonCompact(value));
  return key + "=$'" + body + "'; export " + key + ";\n";
}

void writeShellLines(const vault::SecretData& secret, cli::Output& out, cli::Output& err) {
  std::string lines;
  for (const auto& [key, value] : secret) {
    if (!isShellName(key)) {
      err << "Warning: skipping key " << cli::quote(key) << ": not a valid shell variable name\n";
      continue;
    }
    if (isCodeVariable(key)) {
      err << "Warning: skipping key " << cli::quote(key) << ": a variable that decides what code runs\n";
      continue;
    }
    lines += shellLine(key, value);
  }
  out << lines;
}

}  // namespace cmd
