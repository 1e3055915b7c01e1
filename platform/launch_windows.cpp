#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/launch.h"
#include "platform/oserror.h"
#include "platform/win32.h"

namespace platform {
namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it is empty or
// holds a blank, a tab or a quote; inside quotes, backslashes before a quote (or the closing one)
// doubled and the quote escaped.
void appendArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool endsWithIgnoringCase(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() &&
         CompareStringOrdinal(text.data() + text.size() - end.size(), static_cast<int>(end.size()), end.data(),
                              static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

// The program file for `name`: a name with a folder is taken as it is, else looked up in the
// folders of the PATH the program is given. A name without an extension is tried with .com and
// .exe: those are started directly. Batch files (.bat, .cmd) are not looked for, since the system
// runs them through cmd.exe, which reads the command line by other rules than the C runtime: the
// user names cmd /c explicitly for them.
std::optional<std::wstring> findProgram(const std::wstring& name, const std::wstring& path) {
  const bool hasExtension = name.find(L'.', name.find_last_of(L"\\/:") + 1) != std::wstring::npos;
  auto tryIn = [&](const std::wstring& base) -> std::optional<std::wstring> {
    if (hasExtension && isFile(base)) return base;
    if (!hasExtension)
      for (const wchar_t* extension : {L".com", L".exe"})
        if (isFile(base + extension)) return base + extension;
    return std::nullopt;
  };
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return tryIn(name);
  for (std::size_t start = 0;;) {
    std::size_t end = path.find(L';', start);
    std::wstring folder = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!folder.empty()) {
      if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
      if (std::optional<std::wstring> found = tryIn(folder + name)) return found;
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

LaunchFailure runInPlace(const std::vector<std::string>& command,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
  std::wstring block, path;
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const auto& [name, value] : environment) {
    std::optional<std::wstring> wideName = toWide(name), wideValue = toWide(value);
    if (!wideName || !wideValue) continue;  // not UTF-8: the system could not hold it
    if (CompareStringOrdinal(wideName->data(), static_cast<int>(wideName->size()), L"PATH", 4, TRUE) == CSTR_EQUAL)
      path = *wideValue;
    entries.emplace_back(std::move(*wideName), std::move(*wideValue));
  }
  // The system keeps its block sorted by name without regard to case.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  for (const auto& [name, value] : entries) block += name + L"=" + value + L'\0';
  block += L'\0';

  std::optional<std::wstring> name = command.empty() ? std::nullopt : toWide(command[0]);
  if (!name || name->empty()) return {true, reasonFor(ENOENT)};
  std::optional<std::wstring> program = findProgram(*name, path);
  if (!program) return {true, reasonFor(ENOENT)};
  std::wstring line;
  for (const std::string& word : command) {
    std::optional<std::wstring> wide = toWide(word);
    if (!wide) return {false, reasonFor(EILSEQ)};
    appendArgument(line, *wide);
  }

  // Ctrl+C goes to every process of the console: this one lets the program decide what it means,
  // and ends when it ends.
  SetConsoleCtrlHandler(nullptr, TRUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), nullptr, &startup, &process)) {
    DWORD code = GetLastError();
    SetConsoleCtrlHandler(nullptr, FALSE);
    return {code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND, reasonFor(errnoFromWindows(code))};
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  ExitProcess(exitCode);
}

}  // namespace platform
