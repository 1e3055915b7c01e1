// The program's command tree. Each command file declares its command as a record; the root adds
// them, and the steps that are not plain records, in a fixed order (see buildCommandTree()).
//
// Adding a command (the whole checklist is in ARCHITECTURE.md):
//   1. cmd/NAME.cpp: a comment saying what it does and why, its handler, and NAMECommand()
//      declared below; the file listed in cmd/CMakeLists.txt;
//   2. add it in buildCommandTree() (cmd/root.cpp), in the order of the file names;
//   3. new commands are hidden and unlisted, so that every listing stays as it is (the Fig spec's
//      --include-hidden too); the manual page and the README document them;
//   4. end-to-end rows in tests/NAME_test.cpp, on both mount versions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "vault/http.h"

namespace cmd {

// A command as its file declares it, one row of the program's table of commands. The texts are
// shown in help and reference pages as written; `addFlags`, when set, adds the command's own
// flags. Most rows are just {use, short text, long text, argument rule, handler}; a command with
// more names its members, and every member has a default so that it names only what it has.
struct CommandRecord {
  std::string use{};
  std::string shortText{};
  std::string longText{};
  cli::ArgRule args{};  // empty: no rule of its own
  cli::Handler run{};
  bool hidden = false;
  bool unlisted = false;  // see cli::Command::unlisted
  std::function<void(cli::FlagSet& flags)> addFlags{};
};

// Makes the command that `record` describes and adds it below `root`, after the commands added
// before it.
cli::Command& addCommand(cli::Command& root, CommandRecord record);

// A failure of the secret store client as the error that ends the run: its text, as the client
// words it.
cli::Error errorOf(const vault::Failure& failure);
// Success when there is no failure, else the failure's error.
cli::Result failed(const std::optional<vault::Failure>& failure);

std::unique_ptr<cli::Command> buildCommandTree();

CommandRecord deleteCommand();
CommandRecord docsCommand();
CommandRecord downloadCommand();
CommandRecord execCommand();
void addGenerateFigSpecCommand(cli::Command& root);
CommandRecord getCommand();
CommandRecord listCommand();
CommandRecord loginCommand();
CommandRecord passwordCommand();
CommandRecord readCommand();
void addRootSettings(cli::Command& root);
CommandRecord uploadCommand();
CommandRecord writeCommand();

}  // namespace cmd
