// Program entry: build the command tree, run it with the process's arguments, and turn the
// outcome into the exit status (1 when the run ended with an error report).
#include <iostream>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/startcheck.h"
#include "cmd/commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
#ifdef _WIN32
  if (std::optional<int> status = cli::runStartCheck(cli::windowsStartCheck(), std::cerr)) return *status;
#endif
  std::unique_ptr<cli::Command> root = cmd::buildCommandTree();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Result result = cli::execute(*root, args);
  std::cout.flush();
  std::cerr.flush();
  return result ? 1 : 0;
}
