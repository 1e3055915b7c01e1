#include "cli/search.h"

#include <algorithm>
#include <cctype>

#include "cli/layout.h"
#include "cli/quote.h"

namespace cli {
namespace {

constexpr std::size_t kSuggestionDistance = 2;

// The words of `args` that may name subcommands, judged by `cmd`'s effective flag set. This is
// not the flag parser's reading, on purpose: the search runs before the help and version flags
// exist, so a flag it does not know is taken to have a value ("-h read" skips "read"), and a
// group of shorthand characters never takes the next word.
std::vector<std::string> commandWords(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<Flag*> flags = cmd.effectiveFlags();
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.starts_with("--") && word.find('=') == std::string::npos) {
      Flag* flag = flagNamed(flags, std::string_view(word).substr(2));
      if (!flag || !flag->hasNoOptDefault()) ++i;
      continue;
    }
    if (word.size() == 2 && word[0] == '-' && word[1] != '=') {
      Flag* flag = flagWithShorthand(flags, std::string_view(word).substr(1));
      if (!flag || !flag->hasNoOptDefault()) ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    out.push_back(word);
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> firstCommandWord(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<std::string> words = commandWords(cmd, args);
  if (words.empty()) return std::nullopt;
  return words.front();
}

std::string suggestionsFor(const Command& root, const std::string& typed) {
  std::string typedLower = lower(typed);
  std::string out;
  for (const auto& child : root.children) {
    if (!isAvailable(*child)) continue;
    std::string name = lower(child->name());
    if (editDistance(typedLower, name) <= kSuggestionDistance || name.starts_with(typedLower))
      out += "\t" + child->name() + "\n";
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

SearchResult findCommand(Command& root, const std::vector<std::string>& args) {
  Command* current = &root;
  std::vector<std::string> rest = args;
  while (std::optional<std::string> word = firstCommandWord(*current, rest)) {
    Command* next = current->findChild(*word);
    if (!next) break;
    next->calledAs = *word;
    rest.erase(std::find(rest.begin(), rest.end(), *word));
    current = next;
  }
  SearchResult result{current, rest, std::nullopt};
  if (!current->args && !current->parent && !current->children.empty()) {
    if (std::optional<std::string> leftover = firstCommandWord(*current, rest))
      result.error = Error{"unknown command " + quote(*leftover) + " for " + quote(current->commandPath()) +
                           suggestionsFor(root, *leftover)};
  }
  return result;
}

}  // namespace cli
