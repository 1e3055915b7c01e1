// The Fig completion spec: a static description of the command tree for Fig, an outside
// autocomplete tool, built as plain records and written as one line of TypeScript. Also the
// command that prints it, which any program on this layer can add to its root.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

struct FigArgument {
  std::string name;
  std::string defaultValue;            // empty: no default is written
  std::vector<std::string> templates;  // "filepaths" and/or "folders"
};

struct FigOption {
  std::vector<std::string> names;  // "--long", then "-s" when the flag has a shorthand
  std::string description;
  bool isPersistent = false;
  bool hidden = false;
  bool isRepeatable = false;
  bool isRequired = false;
  std::vector<FigArgument> args;  // none for a boolean flag, one otherwise
};

struct FigCommand {
  std::vector<std::string> names;  // aliases, then the name
  std::string description;
  bool hidden = false;
  std::vector<FigCommand> subcommands;
  std::vector<FigOption> options;
  std::vector<FigArgument> args;
};

struct FigSpec {
  std::string name;
  std::string description;
  std::vector<FigCommand> subcommands;
  std::vector<FigOption> options;
  std::vector<FigArgument> args;
};

// The spec of the tree under `root`, as it stands now. Commands whose `use` is `specCommandUse`
// (the spec command itself) and the automatic help commands are left out; hidden commands too,
// unless `includeHidden`.
FigSpec buildFigSpec(const Command& root, bool includeHidden, const std::string& specCommandUse);

// The spec as one line of TypeScript, without a final line break.
std::string writeFigSpec(const FigSpec& spec);

// A description as it may stand between the double quotes of the spec: quotes get a backslash,
// line breaks become blanks.
std::string sanitizeFigDescription(std::string_view text);

// The hidden `generate-fig-spec` command, whose long text names `programName`. It prints the
// spec of the root of whatever tree it is added to.
std::unique_ptr<Command> newFigSpecCommand(const std::string& programName);

}  // namespace cli
