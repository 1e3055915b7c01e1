#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/process.h"

namespace platform {

std::array<bool, 3> prepareProcess() {
  // No dialog box for a drive without a disk or a failed DLL load: a command-line tool reports
  // such things as errors of its own.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Files are opened through the system's handles, never as C library descriptors, so no file
  // can take the number of a standard stream that was not given; such a stream is only marked.
  std::array<bool, 3> closed{};
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2 || handle == 0) {
      closed[fd] = true;
      continue;
    }
    // Text mode would turn "\n" into "\r\n" on the way out, and drop "\r" and stop at Ctrl+Z on
    // the way in: secrets and files must pass byte for byte.
    _setmode(fd, _O_BINARY);
  }
  return closed;
}

}  // namespace platform
