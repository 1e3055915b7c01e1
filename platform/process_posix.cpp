#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

std::array<bool, 3> prepareProcess() {
  // A standard stream that the caller closed would otherwise be taken by the next file the run
  // opens (the connection to the server, say), and reading "standard input" would read that. The
  // number is kept taken by /dev/null; which ones were closed is told, so that the streams can
  // still fail as a closed descriptor does (no empty value read from /dev/null and stored).
  std::array<bool, 3> closed{};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    closed[fd] = true;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) break;
  }
  // A write past the file size limit then fails with EFBIG, is reported and its half-written
  // file removed, instead of the signal killing the run with a core dump.
  signal(SIGXFSZ, SIG_IGN);
  // The process holds the token (and, once read, secrets): a crash must not leave them in a core
  // file, and another process of the same user must not read them from its memory or
  // environment (/proc/PID/environ, /proc/PID/mem, a debugger attaching).
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  struct rlimit noCore {};
  setrlimit(RLIMIT_CORE, &noCore);
  return closed;
}

}  // namespace platform
