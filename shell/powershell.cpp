// The powershell form: $Env:KEY = 'value', read with `... | Out-String | Invoke-Expression`. It
// cannot hold a NUL byte (formLine refuses it for every form but bash); the names it leaves out
// are Windows' (skip.cpp), in any letter case.
#include <array>

#include "cli/quote.h"
#include "shell/forms_parts.h"

namespace shell::parts {
namespace {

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

void appendDoubledQuotes(std::string& out, std::string_view text) {
  appendWithQuotesAs(out, text, "''");
}

}  // namespace

bool needsJoin(std::string_view value) {
  for (char c : value)
    if (!kPowerShellPlain[static_cast<unsigned char>(c)]) return true;
  return false;
}

PowerShellLine::PowerShellLine(std::string& out, std::string_view key, bool joined)
    : out_(out), joined_(joined) {
  out_.append("$Env:").append(key).append(joined_ ? " = -join (" : " = '");
}

// The elements of -join ('text', [char]0x000a, 'more'): quoted runs of plain characters and one
// [char] per UTF-16 code unit of the others. A flat list, not a chain of "+": a long chain would
// nest as deep as the value is long when PowerShell compiles it. A value is given a piece at a
// time; pieces end on character boundaries (JsonStringPieces makes them so).
void PowerShellLine::add(std::string_view piece) {
  if (!joined_) {
    appendDoubledQuotes(out_, piece);
    return;
  }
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

void PowerShellLine::end() {
  if (!joined_) {
    out_.append("'\n");
    return;
  }
  if (quoted_) out_ += '\'';
  out_.append(")\n");
}

void PowerShellLine::separate() {
  if (!first_) out_ += ", ";
  first_ = false;
}

void PowerShellLine::codeUnit(int unit) {
  separate();
  out_ += "[char]0x";
  for (int shift = 12; shift >= 0; shift -= 4) out_ += kHex[(unit >> shift) & 0xf];
}

}  // namespace shell::parts
