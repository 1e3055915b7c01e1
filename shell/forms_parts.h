// What the files of shell/ share and nothing else sees: the refusal all forms give, the helpers
// of the quoting rules, the line makers of each form, and the name tables' machinery.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "shell/forms.h"

namespace shell::parts {

inline constexpr char kHex[] = "0123456789abcdef";

inline constexpr const char* kHoldsNul = "a value holding a NUL byte, which no environment variable can hold";

// Appends `text` with every "'" in it written as `quote`: the POSIX shells close their quotes
// around an escaped one ('\''), PowerShell doubles it (''). Runs between the quotes are appended
// in one piece.
void appendWithQuotesAs(std::string& out, std::string_view text, std::string_view quote);

// ---- the forms that are written as the value comes, a piece at a time
//
// Each makes one line: the constructor appends what comes before the value, add() each piece of
// it quoted, end() what follows it and the line break.

// KEY=$'value'; export KEY; (bash.cpp)
class BashLine {
 public:
  BashLine(std::string& out, std::string_view key);
  void add(std::string_view piece);
  void end();

 private:
  std::string& out_;
  std::string_view key_;
};

// KEY='value'; export KEY (posix.cpp)
class PosixLine {
 public:
  PosixLine(std::string& out, std::string_view key);
  void add(std::string_view piece);
  void end();

 private:
  std::string& out_;
  std::string_view key_;
};

// set -gx KEY 'value' (fish.cpp)
class FishLine {
 public:
  FishLine(std::string& out, std::string_view key);
  void add(std::string_view piece);
  void end();

 private:
  std::string& out_;
};

// Whether a value has to be written as -join (...): whether it holds a character that cannot
// stand inside PowerShell's quotes (powershell.cpp).
bool needsJoin(std::string_view value);

// $Env:KEY = 'value', or $Env:KEY = -join (...) for a value that needsJoin: `joined`, decided
// before the line is begun (powershell.cpp).
class PowerShellLine {
 public:
  PowerShellLine(std::string& out, std::string_view key, bool joined);
  void add(std::string_view piece);
  void end();

 private:
  void separate();
  void codeUnit(int unit);

  std::string& out_;
  bool joined_;
  bool first_ = true;    // no element of -join (...) written yet
  bool quoted_ = false;  // within an element in quotes
};

// ---- the forms that are made from the whole value

// The longest line that the .env loader (cli/envfile.cpp) reads, line break not counted.
inline constexpr std::size_t kDotEnvLineLimit = 65535;
inline constexpr const char* kTooLongForDotEnv = "a value too long for a .env line (65535 bytes)";
FormLine dotEnvLine(std::string_view key, std::string_view value);  // dotenv.cpp

// The longest command that cmd runs, line break not counted.
inline constexpr std::size_t kCmdLineLimit = 8191;
inline constexpr const char* kTooLongForCmd = "a value too long for a cmd line (8191 characters)";
FormLine cmdLine(std::string_view key, std::string_view value);  // cmd.cpp

// ---- names (skip.cpp)

// Whether `key` is `name`, in ASCII letter case only, whatever the C library's locale: names
// are ASCII (isShellName).
bool isName(std::string_view key, std::string_view name, bool ignoreCase);
bool hasPrefix(std::string_view key, std::string_view prefix, bool ignoreCase);

// The longest name of the tables.
inline constexpr std::size_t kLongestName = 32;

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

// fish's own code variables, beside the shells' (fish.cpp).
bool isFishCodeVariable(std::string_view key);

}  // namespace shell::parts
