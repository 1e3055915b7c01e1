// Builds the Fig spec from the command tree and writes it as TypeScript.
//
// The written form is fixed byte for byte (one line, a comma after every element of a list or
// object, the last one included), so that a spec saved once can be compared with a new one.
#include "cli/figspec.h"

#include <algorithm>

namespace cli {
namespace {

// The walk either copies every command's own flags, or none at all (for the entry of the help
// command, which only has to offer the command names).
enum class WithOptions { Yes, No };

std::vector<const Command*> childrenByName(const Command& cmd) {
  std::vector<const Command*> sorted;
  for (const auto& child : cmd.children) sorted.push_back(child.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return sorted;
}

std::vector<const Flag*> flagsByName(const FlagSet& set) {
  std::vector<const Flag*> sorted;
  for (const auto& flag : set.all()) sorted.push_back(flag.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return sorted;
}

FigOption optionFor(const Flag& flag, bool persistent) {
  FigOption option;
  option.names.push_back("--" + flag.name);
  if (!flag.shorthand.empty()) option.names.push_back("-" + flag.shorthand);
  option.description = flag.usage;
  option.isPersistent = persistent;
  option.hidden = flag.hidden;
  // The flags of this layer are single strings or booleans: never lists, never required, and
  // none asks for file or directory names, so isRepeatable, isRequired and templates stay off.
  if (flag.type != FlagType::Bool) {
    FigArgument arg;
    arg.name = flag.name;
    if (flag.defValue != "[]") arg.defaultValue = flag.defValue;
    option.args.push_back(std::move(arg));
  }
  return option;
}

// The command's own flags: ordinary ones first, then persistent ones marked as such. Inherited
// flags are not repeated; Fig carries persistent options down the tree by itself.
std::vector<FigOption> ownOptions(const Command& cmd) {
  std::vector<FigOption> options;
  for (const Flag* flag : flagsByName(cmd.flags)) options.push_back(optionFor(*flag, false));
  for (const Flag* flag : flagsByName(cmd.persistentFlags)) options.push_back(optionFor(*flag, true));
  return options;
}

struct Walk {
  bool includeHidden;
  const std::string& specCommandUse;
  WithOptions withOptions;

  std::vector<FigCommand> entriesBelow(const Command& cmd) const {
    std::vector<FigCommand> entries;
    for (const Command* child : childrenByName(cmd)) {
      // A help command gets the fixed entry at the top level instead; the rule goes by name, so
      // that a tree's own "help" is left out as the automatic one is.
      if (child->name() == "help") continue;
      if (child->hidden && (!includeHidden || child->unlisted)) continue;
      if (child->use == specCommandUse) continue;
      FigCommand entry;
      entry.names = child->aliases;
      entry.names.push_back(child->name());
      entry.description = child->shortText;
      entry.hidden = child->hidden;
      if (withOptions == WithOptions::Yes) entry.options = ownOptions(*child);
      entry.subcommands = entriesBelow(*child);
      entries.push_back(std::move(entry));
    }
    return entries;
  }
};

// Elements of a list or object are each followed by a comma, the last one included.
template <typename T, typename WriteOne>
void writeList(std::string& out, const std::vector<T>& items, WriteOne writeOne) {
  out += '[';
  for (const T& item : items) {
    writeOne(out, item);
    out += ',';
  }
  out += ']';
}

void writeName(std::string& out, const std::string& name) {
  out += '"' + name + '"';
}

void writeArgument(std::string& out, const FigArgument& arg) {
  out += "{name: \"" + arg.name + "\",";
  if (!arg.defaultValue.empty()) out += "default: \"" + arg.defaultValue + "\",";
  if (!arg.templates.empty()) {
    out += "template: ";
    writeList(out, arg.templates, writeName);
    out += ',';
  }
  out += '}';
}

void writeOption(std::string& out, const FigOption& option) {
  out += "{name: ";
  writeList(out, option.names, writeName);
  out += ",description: \"" + sanitizeFigDescription(option.description) + "\",";
  if (option.isPersistent) out += "isPersistent: true,";
  if (option.hidden) out += "hidden: true,";
  if (option.isRepeatable) out += "isRepeatable: true,";
  if (!option.args.empty()) {
    out += "args: ";
    writeList(out, option.args, writeArgument);
    out += ',';
  }
  if (option.isRequired) out += "isRequired: true,";
  out += '}';
}

void writeCommand(std::string& out, const FigCommand& entry);

// The three lists that the spec and every command entry may carry, each only when non-empty.
template <typename Node>
void writeChildLists(std::string& out, const Node& node) {
  if (!node.subcommands.empty()) {
    out += "subcommands: ";
    writeList(out, node.subcommands, writeCommand);
    out += ',';
  }
  if (!node.options.empty()) {
    out += "options: ";
    writeList(out, node.options, writeOption);
    out += ',';
  }
  if (!node.args.empty()) {
    out += "args: ";
    writeList(out, node.args, writeArgument);
    out += ',';
  }
}

void writeCommand(std::string& out, const FigCommand& entry) {
  out += "{name: ";
  writeList(out, entry.names, writeName);
  out += ",description: \"" + sanitizeFigDescription(entry.description) + "\",";
  if (entry.hidden) out += "hidden: true,";
  writeChildLists(out, entry);
  out += '}';
}

}  // namespace

FigSpec buildFigSpec(const Command& root, bool includeHidden, const std::string& specCommandUse) {
  FigSpec spec;
  spec.name = root.name();
  spec.description = root.shortText;

  spec.options = ownOptions(root);
  // The automatic help flag is only added to the command a run targets, so the tree seldom holds
  // it; every command accepts it all the same.
  FigOption help;
  help.names = {"--help", "-h"};
  help.description = "Display help";
  help.isPersistent = true;
  spec.options.push_back(std::move(help));

  spec.subcommands = Walk{includeHidden, specCommandUse, WithOptions::Yes}.entriesBelow(root);
  FigCommand helpCommand;
  helpCommand.names = {"help"};
  helpCommand.description = "Help about any command";
  helpCommand.subcommands = Walk{includeHidden, specCommandUse, WithOptions::No}.entriesBelow(root);
  spec.subcommands.push_back(std::move(helpCommand));
  return spec;
}

std::string writeFigSpec(const FigSpec& spec) {
  std::string out = "const completionSpec: Fig.Spec = {";
  out += "name: \"" + spec.name + "\",";
  out += "description: \"" + sanitizeFigDescription(spec.description) + "\",";
  writeChildLists(out, spec);
  out += "}; export default completionSpec;";
  return out;
}

std::string sanitizeFigDescription(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<Command> newFigSpecCommand(const std::string& programName) {
  auto cmd = std::make_unique<Command>();
  cmd->use = "generate-fig-spec";
  cmd->aliases = {"generateFigSpec", "genFigSpec"};
  cmd->shortText = "Generate a fig spec";
  cmd->longText =
      "\n"
      "Fig is a tool for your command line that adds autocomplete.\n"
      "This command generates a TypeScript file with the skeleton\n"
      "Fig autocomplete spec for your " +
      programName + " CLI.\n";
  cmd->hidden = true;
  cmd->flags.addBool("include-hidden", "", false,
                     "Include hidden commands in generated Fig autocomplete spec");
  // The spec never lists the command that prints it; the command knows itself by the use text
  // it was created with.
  cmd->run = [ownUse = cmd->use](Command& self, const std::vector<std::string>&) -> Result {
    FigSpec spec = buildFigSpec(self.root(), self.flagBool("include-hidden"), ownUse);
    // Nothing useful can be done when standard output fails: the spec simply is not there.
    self.out() << writeFigSpec(spec) << '\n';
    return std::nullopt;
  };
  return cmd;
}

}  // namespace cli
