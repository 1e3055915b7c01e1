// The bash form: KEY=$'value'; export KEY; for bash, zsh and ksh. Inside $'...' the shell
// expands nothing, and every byte can be written as an escape, so this form holds any value
// (a NUL byte is written as \x00, where bash ends the value).
#include <array>

#include "shell/forms_parts.h"

namespace shell::parts {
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

}  // namespace

BashLine::BashLine(std::string& out, std::string_view key) : out_(out), key_(key) {
  out_.append(key).append("=$'");
}

void BashLine::add(std::string_view piece) {
  appendShellQuoted(out_, piece);
}

void BashLine::end() {
  out_.append("'; export ").append(key_).append(";\n");
}

}  // namespace shell::parts
