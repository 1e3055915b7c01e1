// Program entry: build the command tree, run it with the process's arguments, and turn the
// outcome into the exit status (1, or the error's own status, when the run ended with an error
// report).
#include <array>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/startcheck.h"
#include "cmd/commands.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "platform/stream.h"

// Memory ran out somewhere in the run: said plainly, with status 1, rather than an abort (whose
// core dump would hold the token). What was printed for the result is dropped, as the run did not
// finish; the error stream's warnings still go out first. The text is written without building
// anything, as memory may still be short.
static int reportOutOfMemory() {
  cli::standardOutput().discard();
  cli::standardError().flush();
  static constexpr char kText[] = "Error: out of memory\n";
  (void)platform::writeToStream(2, kText, sizeof kText - 1);
  return 1;
}

static int run(int argc, char** argv) {
  std::unique_ptr<cli::Command> root = cmd::buildCommandTree();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Result result = cli::execute(*root, args);
  // Whatever a command printed and left unwritten goes out here; when that fails, a run that
  // otherwise succeeded did not deliver its output.
  bool written = cli::standardOutput().flush();
  int cause = errno;
  if (!result && !written) {
    cli::standardError() << "Error: " << cli::pathError("write", "/dev/stdout", cause).message << '\n';
    result = cli::Error{"", true};
  }
  cli::standardError().flush();
  return result ? result->status : 0;
}

int main(int argc, char** argv) {
  std::array<bool, 3> closed = platform::prepareProcess();
  if (closed[0]) cli::standardInput().markClosedAtStart();
  if (closed[1]) cli::standardOutput().markClosedAtStart();
  if (closed[2]) cli::standardError().markClosedAtStart();
  try {
    if (std::optional<platform::StartCheck> check = platform::platformStartCheck())
      if (std::optional<int> status = cli::runStartCheck(*check, cli::standardError())) return *status;
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return reportOutOfMemory();
  }
}
