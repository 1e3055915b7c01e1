/*
 * Parses a command's words against its effective flag set in one pass, writing values into the
 * Flag objects and positional words into a ParsedLine. Long flags, shorthand groups and the "--"
 * end marker each have their own branch. All of them store values through setValue, which checks
 * booleans and marks the flag as changed.
 */
#include "cli/parse.h"

#include <string_view>

#include "cli/quote.h"

namespace cli {
namespace {

// How a flag is written in the invalid-value message: "-s, --shell" or "--include-hidden".
std::string flagTitle(const Flag& flag) {
  return flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
}

Result setValue(Flag& flag, const std::string& value) {
  if (flag.type == FlagType::Bool) {
    bool parsed = false;
    if (!parseBool(value, parsed))
      return Error{"invalid argument " + quote(value) + " for " + quote(flagTitle(flag)) +
                   " flag: parseBool: parsing " + quote(value) + ": invalid syntax"};
    // Booleans are kept as "true" or "false" whatever spelling parseBool accepted, so "-s=0"
    // stores "false".
    flag.value = parsed ? "true" : "false";
  } else {
    flag.value = value;
  }
  flag.changed = true;
  return std::nullopt;
}

}  // namespace

Result parseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& words, ParsedLine& line) {
  line = ParsedLine{};
  std::vector<std::string>& positional = line.positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // "" and a lone "-" are too short to be flags and count as positional words.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      line.beforeDashes = positional.size();
      positional.insert(positional.end(), words.begin() + i + 1, words.end());
      line.endedByDashes = true;
      break;
    }
    if (word[1] == '-') {
      std::string_view body = std::string_view(word).substr(2);
      // body is never empty here, since "--" alone is handled above.
      if (body[0] == '-' || body[0] == '=') return Error{"bad flag syntax: " + word};
      auto eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* flag = flagNamed(flags, name);
      if (!flag) return Error{"unknown flag: --" + std::string(name)};
      // The value runs to the end of the word, so "--addr=h=1" gives "h=1". A string flag without
      // "=" takes the next word even if it starts with a dash, so "--addr --" gives "--".
      if (eq != std::string_view::npos) {
        if (auto error = setValue(*flag, std::string(body.substr(eq + 1)))) return error;
      } else if (flag->hasNoOptDefault()) {
        if (auto error = setValue(*flag, flag->noOptDefVal)) return error;
      } else if (i + 1 < words.size()) {
        if (auto error = setValue(*flag, words[++i])) return error;
      } else {
        return Error{"flag needs an argument: " + word};
      }
      continue;
    }
    // A group of shorthand characters, handled one at a time.
    std::string_view rest = std::string_view(word).substr(1);
    while (!rest.empty()) {
      Flag* flag = flagWithShorthand(flags, rest.substr(0, 1));
      if (!flag)
        return Error{"unknown shorthand flag: " + quoteChar(static_cast<unsigned char>(rest[0])) + " in -" +
                     std::string(rest)};
      // The "=" form needs a character after "=", so "-a=h" gives a the value "h".
      if (rest.size() > 2 && rest[1] == '=') {
        if (auto error = setValue(*flag, std::string(rest.substr(2)))) return error;
        break;
      }
      // A boolean uses one character and the loop moves on to the next, so "-sa h" sets s and then
      // gives a the next word.
      if (flag->hasNoOptDefault()) {
        if (auto error = setValue(*flag, flag->noOptDefVal)) return error;
        rest.remove_prefix(1);
        continue;
      }
      if (rest.size() > 1) {
        if (auto error = setValue(*flag, std::string(rest.substr(1)))) return error;
        break;
      }
      if (i + 1 < words.size()) {
        if (auto error = setValue(*flag, words[++i])) return error;
        break;
      }
      return Error{"flag needs an argument: " + quoteChar(static_cast<unsigned char>(rest[0])) + " in -" +
                   std::string(rest)};
    }
  }
  return std::nullopt;
}

}  // namespace cli
