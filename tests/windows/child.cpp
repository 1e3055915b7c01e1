// A program for `secrex exec` to start in the tests of the Windows build, built as child.exe:
//   child EXIT_CODE NAME [ARG...]
// writes each ARG as the C runtime read it from its command line, one per line as "[ARG]" (so
// spaces, quotes, backslashes and empty arguments show exactly), then "NAME=VALUE" with the value
// of the environment variable NAME (or "NAME is not set"), in UTF-8, and ends with EXIT_CODE.
// The tests of the Linux build start a shell script that does the same.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return "";
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::string out;
  for (int i = 3; i < argc; ++i) {
    out += '[';
    out += utf8(argv[i]);
    out += "]\n";
  }
  DWORD size = GetEnvironmentVariableW(argv[2], nullptr, 0);
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    out += utf8(argv[2]) + " is not set\n";
  } else {
    std::vector<wchar_t> value(size + 1, L'\0');
    DWORD length = GetEnvironmentVariableW(argv[2], value.data(), size + 1);
    out += utf8(argv[2]) + "=" + utf8(std::wstring(value.data(), length)) + "\n";
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  return static_cast<int>(std::wcstol(argv[1], nullptr, 10));
}
