// The cmd form: set "KEY=value", for cmd.exe (a batch file, or for /f ... do %L). The names it
// leaves out are Windows' (skip.cpp), in any letter case.
#include <array>

#include "shell/forms_parts.h"

namespace shell::parts {
namespace {

constexpr const char* kChangedByCmd =
    "a value that cmd would change (%, !, \", control characters and bytes outside ASCII cannot stand in its "
    "lines)";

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

}  // namespace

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

}  // namespace shell::parts
