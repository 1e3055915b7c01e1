// Runs another program in this one's place, as a shell's `exec` does: for `secrex exec`, which
// hands secrets to a program in its environment rather than through eval'd shell lines. No shell
// is involved: the program is looked up on the PATH of the environment it is given and gets its
// arguments exactly as given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Why the program could not be started.
struct LaunchFailure {
  bool notFound = false;  // no such program on PATH (a shell's status 127); else it cannot run (126)
  std::string reason;     // the system's reason, in the wording of platform/oserror.h
};

// Runs `command[0]` with the arguments `command` (the program's name first) and exactly
// `environment` as its environment. On Linux the program replaces this process (execve), so its
// signals and exit status are its own; on Windows it is started with the command line quoted by
// the Windows rules, Ctrl+C reaches it, and this process exits with its exit code once it ends.
// Whatever this process buffered must be written out before. Returns only when the program
// could not be started.
LaunchFailure runInPlace(const std::vector<std::string>& command,
                         const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace platform
