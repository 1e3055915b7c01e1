#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/stream.h"
#include "platform/win32.h"

namespace platform {
namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// The bytes of a UTF-8 character cut off at the end of one write, kept for the next: a console
// is written characters, not bytes. Indexed by descriptor (1 and 2).
std::string pendingOutput[3];

// Where the last whole UTF-8 character of `text` ends.
std::size_t wholeCharactersEnd(std::string_view text) {
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

long writeToConsole(int fd, HANDLE handle, const char* data, std::size_t size) {
  std::string& pending = pendingOutput[fd];
  pending.append(data, size);
  std::size_t end = wholeCharactersEnd(pending);
  // Bytes that are not UTF-8 show as U+FFFD: a console has no way to show a lone byte.
  std::wstring wide;
  if (end > 0) {
    int length = MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(end), nullptr, 0);
    wide.resize(static_cast<std::size_t>(std::max(length, 0)));
    MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(end), wide.data(), length);
  }
  pending.erase(0, end);
  for (std::size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) {
      errno = errnoFromWindows(GetLastError());
      return -1;
    }
    done += written;
  }
  return static_cast<long>(size);
}

// Characters typed at a console, as UTF-8, not yet handed out; and whether Ctrl+Z has ended them.
std::string pendingInput;
bool consoleInputEnded = false;

long readFromConsole(HANDLE handle, char* into, std::size_t room) {
  while (pendingInput.empty() && !consoleInputEnded) {
    wchar_t wide[4096];
    DWORD count = 0;
    if (!ReadConsoleW(handle, wide, static_cast<DWORD>(std::size(wide)), &count, nullptr)) {
      errno = errnoFromWindows(GetLastError());
      return -1;
    }
    std::wstring_view typed(wide, count);
    // Ctrl+Z ends the input, as Ctrl+D does at a Linux terminal.
    if (std::size_t stop = typed.find(L'\x1a'); stop != std::wstring_view::npos) {
      typed = typed.substr(0, stop);
      consoleInputEnded = true;
    }
    if (count == 0) consoleInputEnded = true;
    pendingInput += fromWide(typed);
  }
  std::size_t n = std::min(room, pendingInput.size());
  std::memcpy(into, pendingInput.data(), n);
  pendingInput.erase(0, n);
  return static_cast<long>(n);
}

}  // namespace

long writeToStream(int fd, const char* data, std::size_t size) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (fd >= 1 && fd <= 2 && isConsole(handle)) return writeToConsole(fd, handle, data, size);
  DWORD written = 0;
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!WriteFile(handle, data, chunk, &written, nullptr)) {
    errno = errnoFromWindows(GetLastError());
    return -1;
  }
  return static_cast<long>(written);
}

long readFromStream(int fd, char* into, std::size_t room) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (fd == 0 && isConsole(handle)) return readFromConsole(handle, into, room);
  DWORD got = 0;
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
  if (!ReadFile(handle, into, chunk, &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;  // the writer has ended
    errno = errnoFromWindows(code);
    return -1;
  }
  return static_cast<long>(got);
}

}  // namespace platform
