#include <io.h>
#include <windows.h>

#include "platform/terminal.h"

namespace platform {

// A character device is not enough (NUL is one too): only a handle with a console mode is a
// console a person reads.
bool isTerminal(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR) return false;
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace platform
