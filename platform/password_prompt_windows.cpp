#include <io.h>
#include <windows.h>

#include "platform/password_prompt.h"
#include "platform/win32.h"

namespace platform {
namespace {

// The console behind descriptor 0, the one isTerminal(0) finds to be a console.
HANDLE consoleInput() {
  return reinterpret_cast<HANDLE>(_get_osfhandle(0));
}

// The console's input mode before echo was turned off, for the Ctrl+C handler to put back.
DWORD savedMode = 0;
volatile LONG echoIsOff = 0;

BOOL WINAPI restoreOnInterrupt(DWORD) {
  if (echoIsOff) SetConsoleMode(consoleInput(), savedMode);
  return FALSE;  // the next handler (the default one ends the process) runs as before
}

}  // namespace

int readLineUnechoed(std::string& line, const std::function<void()>& showPrompt) {
  line.clear();
  HANDLE input = consoleInput();
  if (!GetConsoleMode(input, &savedMode)) return errnoFromWindows(GetLastError());
  SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
  DWORD quiet = (savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  int result = 0;
  if (!SetConsoleMode(input, quiet)) {
    result = errnoFromWindows(GetLastError());
  } else {
    echoIsOff = 1;
    showPrompt();
    std::wstring wide;
    for (;;) {
      wchar_t part[256];
      DWORD got = 0;
      if (!ReadConsoleW(input, part, 256, &got, nullptr)) {
        result = errnoFromWindows(GetLastError());
        break;
      }
      if (got == 0) {
        result = wide.empty() ? EIO : 0;
        break;
      }
      wide.append(part, got);
      std::size_t end = wide.find(L'\n');
      if (end != std::wstring::npos) {
        wide.resize(end);
        break;
      }
    }
    if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
    line = fromWide(wide);
    SetConsoleMode(input, savedMode);
    echoIsOff = 0;
  }
  SetConsoleCtrlHandler(restoreOnInterrupt, FALSE);
  return result;
}

}  // namespace platform
