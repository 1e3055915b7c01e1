// The dotenv form: export KEY="value", or export KEY='value' where double quotes cannot hold the
// value; a .env file for dotenv readers and compose.
#include <array>

#include "cli/envfile.h"
#include "cli/quote.h"
#include "shell/forms_parts.h"

namespace shell::parts {
namespace {

constexpr const char* kNotUtf8ForDotEnv = "a value that is not UTF-8 text, which dotenv readers would change";
constexpr const char* kNoDotEnvQuotes =
    "a value that no quoting of a .env line gives back exactly to every dotenv reader";
constexpr const char* kCommentInDotEnv =
    "a value with \"#\" and quotes that a .env line cannot give back exactly";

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

}  // namespace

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

}  // namespace shell::parts
