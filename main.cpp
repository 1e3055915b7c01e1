// Program entry: build the command tree, run it with the process's arguments, and turn the
// outcome into the exit status (1 when the run ended with an error report).
#include <fcntl.h>

#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/startcheck.h"
#include "cmd/commands.h"

// A standard stream that the caller closed would otherwise be taken by the next file the run
// opens (the connection to the server, say), and reading "standard input" would read that.
static void keepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
}

int main(int argc, char** argv) {
  keepStandardStreamsOpen();
  if (std::optional<cli::StartCheck> check = cli::platformStartCheck())
    if (std::optional<int> status = cli::runStartCheck(*check, cli::standardError())) return *status;
  std::unique_ptr<cli::Command> root = cmd::buildCommandTree();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Result result = cli::execute(*root, args);
  cli::standardOutput().flush();
  cli::standardError().flush();
  return result ? 1 : 0;
}
