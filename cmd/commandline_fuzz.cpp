// Fuzz target: runs the whole command line (search, flag parsing, help, usage and error
// reports) over arbitrary argument lists, split at NUL bytes. Handlers that would reach the
// server or the file system are replaced, so only the layer itself runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "cmd/commands.h"

namespace {

void replaceHandlers(cli::Command& cmd) {
  if (cmd.run)
    cmd.run = [](cli::Command& c, const std::vector<std::string>& args) -> cli::Result {
      c.out() << args.size();
      if (!args.empty() && args[0].empty()) return cli::Error{"empty"};
      return std::nullopt;
    };
  for (auto& child : cmd.children) replaceHandlers(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0 && args.size() < 64) args.push_back(word);

  auto root = cmd::buildCommandTree();
  root->initializers.clear();
  replaceHandlers(*root);
  std::string written, reported;
  cli::Output out(&written), err(&reported);
  root->outStream = &out;
  root->errStream = &err;
  cli::Result result = cli::execute(*root, args);
  err.flush();
  // Every failure is reported once, as an error line, on the error stream.
  if (result && !reported.starts_with("Error: ")) std::abort();
  return 0;
}
