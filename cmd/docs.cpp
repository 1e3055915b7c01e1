// The hidden docs command, which writes the Markdown reference pages of the whole tree.
#include "cli/refpages.h"
#include "cmd/commands.h"

namespace cmd {
namespace {

// Extra words are ignored. The pages always start at the root, so the same set comes out
// whichever way the command was reached.
cli::Result writeDocs(cli::Command& cmd, const std::vector<std::string>&) {
  const std::string output = cmd.flagString("output");
  if (cli::Result error = cli::makeDirectories(output)) return error;
  return cli::writeReferencePages(cmd.root(), output);
}

}  // namespace

CommandRecord docsCommand() {
  return {.use = "docs",
          .shortText = "Generate markdown documentation",
          .run = writeDocs,
          .hidden = true,
          .addFlags = [](cli::FlagSet& flags) { flags.addString("output", "o", "./docs", "Output path"); }};
}

}  // namespace cmd
