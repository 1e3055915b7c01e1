/*
 * Builds the help, usage and version texts of a command from its fields, its children and its
 * local and inherited flag sets. helpText puts the long or short text before usageText. usageText
 * uses useLine for the command's own line, isAvailable to decide which children are listed, and
 * flagListing for each flag section.
 */
#include "cli/layout.h"

#include <algorithm>

#include "cli/quote.h"

namespace cli {
namespace {

// The narrowest the name column of Available Commands gets; longer child names widen it.
constexpr std::size_t kMinNameColumn = 11;

bool hasVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](Flag* f) { return !f->hidden; });
}

bool hasAvailableChild(const Command& cmd) {
  return std::any_of(cmd.children.begin(), cmd.children.end(),
                     [](const auto& child) { return isAvailable(*child); });
}

std::string trimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\v' || text.back() == '\f'))
    text.pop_back();
  return text;
}

}  // namespace

bool isAvailable(const Command& cmd) {
  if (cmd.hidden || cmd.isHelpCommand) return false;
  return cmd.hasHandler() || hasAvailableChild(cmd);
}

std::string useLine(const Command& cmd) {
  std::string line = cmd.parent ? cmd.parent->commandPath() + " " + cmd.use : cmd.use;
  bool hasFlags = hasVisible(cmd.localFlags()) || hasVisible(cmd.inheritedFlags());
  if (!cmd.disableFlagsInUseLine && hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string flagListing(std::vector<Flag*> flags) {
  std::erase_if(flags, [](Flag* f) { return f->hidden; });
  std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
  std::vector<std::string> left;
  std::size_t width = 0;
  for (Flag* flag : flags) {
    std::string part =
        flag->shorthand.empty() ? "      --" + flag->name : "  -" + flag->shorthand + ", --" + flag->name;
    if (flag->type == FlagType::String) part += " string";
    width = std::max(width, part.size());
    left.push_back(std::move(part));
  }
  std::string out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const Flag& flag = *flags[i];
    out += left[i];
    // Each usage starts three blanks past the widest left part: with widths 13 and 21, the shell
    // line gets 21 - 13 + 3 = 11 blanks.
    out.append(width - left[i].size() + 3, ' ');
    out += flag.usage;
    // A default is shown unless it is the unset one, which is "false" for booleans and empty for
    // strings; string defaults are quoted.
    bool emptyDefault = flag.type == FlagType::Bool ? flag.defValue == "false" : flag.defValue.empty();
    if (!emptyDefault)
      out += " (default " + (flag.type == FlagType::String ? quote(flag.defValue) : flag.defValue) + ")";
    out += '\n';
  }
  return out;
}

std::string usageText(const Command& cmd) {
  std::string out = "Usage:";
  bool listsChildren = hasAvailableChild(cmd);
  if (cmd.hasHandler()) out += "\n  " + useLine(cmd);
  if (listsChildren) out += "\n  " + cmd.commandPath() + " [command]";
  if (!cmd.aliases.empty()) {
    out += "\n\nAliases:\n  " + cmd.name();
    for (const auto& alias : cmd.aliases) out += ", " + alias;
  }
  if (listsChildren) {
    std::size_t column = kMinNameColumn;
    // The width counts every child, hidden ones included, not only those listed.
    for (const auto& child : cmd.children) column = std::max(column, child->name().size());
    std::vector<const Command*> listed;
    for (const auto& child : cmd.children)
      if (isAvailable(*child) || child->isHelpCommand) listed.push_back(child.get());
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Command* a, const Command* b) { return a->name() < b->name(); });
    out += "\n\nAvailable Commands:";
    for (const Command* child : listed) {
      std::string name = child->name();
      out += "\n  " + name + std::string(column - name.size() + 1, ' ') + child->shortText;
    }
  }
  std::vector<Flag*> local = cmd.localFlags();
  // trimRight drops the listing's last line break, because the next section supplies its own
  // leading ones.
  if (hasVisible(local)) out += "\n\nFlags:\n" + trimRight(flagListing(local));
  std::vector<Flag*> inherited = cmd.inheritedFlags();
  if (hasVisible(inherited)) out += "\n\nGlobal Flags:\n" + trimRight(flagListing(inherited));
  if (listsChildren)
    out += "\n\nUse \"" + cmd.commandPath() + " [command] --help\" for more information about a command.";
  out += '\n';
  return out;
}

std::string helpText(const Command& cmd) {
  std::string out;
  const std::string& text = cmd.longText.empty() ? cmd.shortText : cmd.longText;
  if (!text.empty()) out = trimRight(text) + "\n\n";
  if (cmd.hasHandler() || !cmd.children.empty()) out += usageText(cmd);
  return out;
}

std::string versionLine(const Command& cmd) {
  return cmd.name() + " version " + cmd.version + "\n";
}

}  // namespace cli
