// A command of the tree: its texts, flags, argument rule, handler and children. The layer runs
// one command per process (see execute.h); commands know nothing about what their handlers do.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/flag.h"
#include "cli/result.h"
#include "cli/stream.h"

namespace cli {

// Completion candidates for a command line: lines of "value" or "value\tdescription", and the
// directive bits that tell the shell script what to do besides offering them.
struct Completions {
  std::vector<std::string> candidates;
  int directive = 0;
};

struct Command;
using CandidateProvider = std::function<Completions(Command& cmd, const std::vector<std::string>& args,
                                                    const std::string& toComplete)>;
using Handler = std::function<Result(Command& cmd, const std::vector<std::string>& args)>;
using ArgRule = std::function<Result(const Command& cmd, const std::vector<std::string>& args)>;

struct Command {
  std::string use;  // first word is the name; the rest is shown in help as written
  std::string shortText;
  std::string longText;
  std::string version;  // only the root has one
  std::vector<std::string> aliases;
  bool hidden = false;
  // A hidden command that no generated listing shows, the Fig spec's --include-hidden included:
  // scripts and completion files are made from those listings, so commands added to the tree
  // later are usable and documented but leave every listing as it was.
  bool unlisted = false;
  bool disableAutoGenTag = false;
  bool disableFlagsInUseLine = false;
  bool disableFlagParsing = false;
  // Set on the automatic `help` command that the layer gives every command with children.
  bool isHelpCommand = false;
  ArgRule args;                                     // empty: no rule of its own
  CandidateProvider candidates;                     // completion of positional arguments; empty: none
  Handler run;                                      // empty: no handler (the command prints its help)
  std::vector<std::function<void()>> initializers;  // root only: run before every handler

  FlagSet flags;            // local to this command
  FlagSet persistentFlags;  // accepted by this command and every command below it

  Command* parent = nullptr;
  // Set by execute() when a "--" ended the flags: how many positional arguments came before it
  // (a command that runs another program takes the words after it as that program's).
  std::optional<std::size_t> argsBeforeDashes;
  std::string calledAs;  // the name or alias by which the search found this command in this run
  std::vector<std::unique_ptr<Command>> children;  // in the order they were added

  // Streams; unset ones are taken from the parent (the root's are set by execute()).
  Output* outStream = nullptr;
  Output* errStream = nullptr;
  Input* inStream = nullptr;

  std::string name() const;
  // Names from the root down to this command, joined by blanks.
  std::string commandPath() const;
  Command& root();
  const Command& root() const;
  bool hasHandler() const { return static_cast<bool>(run); }
  bool hasAlias(const std::string& word) const;

  Command& add(std::unique_ptr<Command> child);
  // Takes a child out of the tree; nothing happens when it is not a child.
  std::unique_ptr<Command> remove(const Command* child);
  Command* findChild(const std::string& nameOrAlias) const;

  // Own flags, own persistent flags, then the persistent flags of the ancestors, nearest first;
  // a name already present is not added again.
  std::vector<Flag*> effectiveFlags() const;
  // Flags the command defines itself (local and persistent), and the persistent flags of its
  // ancestors that it does not define itself.
  std::vector<Flag*> localFlags() const;
  std::vector<Flag*> inheritedFlags() const;
  Flag* findFlag(std::string_view name) const;

  // Values of this command's flags (effective set) as handlers read them.
  bool flagBool(std::string_view name) const;
  std::string flagString(std::string_view name) const;

  Output& out() const;
  Output& err() const;
  Input& in() const;
};

// The process's standard streams, which commands use unless given others.
Output& standardOutput();
Output& standardError();
Input& standardInput();

// Writes out what the command has printed; a failed write is the command's error.
Result flushOutput(const Command& cmd);

// Argument rules.
ArgRule exactArgs(int n);
ArgRule minimumArgs(int n);

}  // namespace cli
