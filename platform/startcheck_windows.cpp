// The parent process's executable name on Windows, from a snapshot of the process list.
// windows.h must come first: tlhelp32.h builds on its types.
#include <windows.h>
// (kept apart so that include sorting leaves the order alone)
#include <tlhelp32.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/startcheck.h"
#include "platform/win32.h"

namespace platform {
namespace {

std::optional<std::string> parentExecutableName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      found = true;
      break;
    }
  }
  std::optional<std::string> name;
  if (found) {
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == parent) {
        name = fromWide(entry.szExeFile);  // at most MAX_PATH (260) UTF-16 units
        break;
      }
    }
  }
  CloseHandle(snapshot);
  return name;
}

}  // namespace

std::optional<StartCheck> platformStartCheck() {
  return StartCheck{parentExecutableName, [] { std::this_thread::sleep_for(std::chrono::seconds(5)); }};
}

}  // namespace platform
