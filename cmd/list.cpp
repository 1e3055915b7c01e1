// The list command: the names below a path, one per line, byte-wise sorted, folders ending in
// "/"; with -r, the full paths of every secret in every folder below it. Names are what a later
// read, get or list of them takes, so they are written as they are, except that a name holding a
// control character (a line break would split it in two, an escape sequence would act on the
// terminal) is written in quotes with that character escaped.
#include <algorithm>

#include "cli/quote.h"
#include "cmd/commands.h"
#include "vault/list.h"

namespace cmd {
namespace {

std::string shownName(const std::string& name) {
  bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  return plain ? name : cli::quote(name);
}

cli::Result writeLines(cli::Command& cmd, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) cmd.out() << shownName(line) << '\n';
  return cli::flushOutput(cmd);
}

// A folder that cannot be listed does not stop the walk: the secrets of the others are printed,
// each refusal is reported, and the run ends with status 1.
cli::Result runWalk(cli::Command& cmd, const std::string& path) {
  vault::WalkResult walk = vault::WalkSecrets(path);
  if (walk.failure) return errorOf(*walk.failure);
  if (cli::Result failed = writeLines(cmd, walk.secrets)) return failed;
  if (walk.refused.empty()) return std::nullopt;
  for (const vault::RefusedFolder& refused : walk.refused)
    cmd.err() << "Error: could not list " << shownName(refused.folder) << ": " << refused.failure.text() << '\n';
  cmd.err().flush();
  return cli::Error{"", true};
}

cli::Result runList(cli::Command& cmd, const std::vector<std::string>& args) {
  if (cmd.flagBool("recursive")) return runWalk(cmd, args[0]);
  vault::ListResult listed = vault::ListNames(args[0]);
  if (listed.failure) return errorOf(*listed.failure);
  return writeLines(cmd, listed.names);
}

}  // namespace

CommandRecord listCommand() {
  return {.use = "list <path>",
          .shortText = "List the names below a path",
          .longText =
              "List the names below a path, one per line, sorted; names of folders end in \"/\". "
              "With --recursive, the full paths of every secret in the folders below it.",
          .args = cli::exactArgs(1),
          .run = runList,
          .hidden = true,
          .unlisted = true,
          .addFlags = [](cli::FlagSet& flags) {
            flags.addBool("recursive", "r", false, "List every secret in every folder below the path");
          }};
}

}  // namespace cmd
