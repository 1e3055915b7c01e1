#include "cmd/shell_lines.h"

#include <array>
#include <cctype>

#include "cli/quote.h"

namespace cmd {
namespace {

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
  static constexpr char kHex[] = "0123456789abcdef";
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

// The reason a key is left out of the lines, if it is.
const char* reasonToSkip(std::string_view key) {
  if (!isShellName(key)) return "not a valid shell variable name";
  if (isCodeVariable(key)) return "a variable that decides what code runs";
  return nullptr;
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
  std::string line = key + "=$'";
  appendShellQuoted(line, text ? *text : vault::writeJsonCompact(value));
  return line + "'; export " + key + ";\n";
}

void writeShellLines(const vault::SecretText& secret, cli::Output& out, cli::Output& err) {
  std::string lines;
  // Writes out what has been made once it is a part's worth; false when that fails.
  auto written = [&] {
    if (lines.size() < vault::kTextPartSize) return true;
    out << lines;
    lines.clear();
    return out.flush();
  };
  vault::JsonMember member;
  for (vault::SecretText::Walk walk(secret); walk.next(member);) {
    if (const char* reason = reasonToSkip(member.key)) {
      err << "Warning: skipping key " << cli::quote(member.key) << ": " << reason << "\n";
      continue;
    }
    lines.append(member.key).append("=$'");
    if (member.isString()) {
      std::string_view piece;
      for (vault::JsonStringPieces pieces(member); pieces.next(piece);) {
        appendShellQuoted(lines, piece);
        if (!written()) return;
      }
    } else {
      appendShellQuoted(lines, vault::writeJsonCompact(member.value()));
    }
    lines.append("'; export ").append(member.key).append(";\n");
    if (!written()) return;
  }
  out << lines;
}

}  // namespace cmd
