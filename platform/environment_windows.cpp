/*
 * Reads and changes the process environment through the system's UTF-16 calls, converting names
 * and values with toWide and fromWide, and lists it from the block that GetEnvironmentStringsW
 * returns. Names are matched ordinally without regard to letter case through CompareStringOrdinal.
 * Each accepted change calls keepStartingValue before it reaches the system. A name or value that
 * toWide cannot convert is refused.
 */
#include <windows.h>

#include <cwctype>

#include "platform/environment.h"
#include "platform/environment_parts.h"
#include "platform/win32.h"

namespace platform {

// The system's own functions, not the C library's getenv: they ignore the letter case of names
// as Windows does, and speak UTF-16, so values outside the ANSI code page arrive whole.
std::optional<std::string> environmentValue(std::string_view name) {
  std::optional<std::wstring> wideName = toWide(name);
  // A name that does not convert, is empty or holds a NUL is reported absent.
  if (!wideName || wideName->empty() || wideName->find(L'\0') != std::wstring::npos) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    // A zero length means either a missing variable or an empty value, and only the error code
    // tells them apart, so it is cleared first.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // present and empty
    }
    // When the value fits, the call returns its length without the NUL; when it does not, it
    // returns the size needed. For a 100-character value, the first call into 64 returns 101, and
    // the second call into 101 returns 100, which is then kept. A value that grows in between
    // simply goes round the loop again.
    if (length < value.size()) {
      value.resize(length);
      return fromWide(value);
    }
    value.resize(length);  // the size needed, its final NUL included
  }
}

bool setEnvironmentValue(std::string_view name, std::string_view value) {
  std::optional<std::wstring> wideName = toWide(name);
  std::optional<std::wstring> wideValue = toWide(value);
  if (!wideName || !wideValue || wideName->empty() ||
      wideName->find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos ||
      wideValue->find(L'\0') != std::wstring::npos)
    return false;
  parts::keepStartingValue(name);
  // Not _putenv: there an empty value deletes the variable.
  return SetEnvironmentVariableW(wideName->c_str(), wideValue->c_str()) != 0;
}

bool unsetEnvironmentValue(std::string_view name) {
  std::optional<std::wstring> wideName = toWide(name);
  if (!wideName || wideName->empty() ||
      wideName->find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos)
    return false;
  parts::keepStartingValue(name);
  // Removing a variable that is not there counts as success.
  return SetEnvironmentVariableW(wideName->c_str(), nullptr) != 0 || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

std::vector<std::string> environmentNames() {
  std::vector<std::string> names;
  // The block is a run of NUL-ended "NAME=value" strings closed by an empty one, and it is freed
  // below.
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return names;
  // Each step skips a string and its NUL, and the empty string ends the walk.
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\work" (the current directory of each drive) begin with "=", which
    // belongs to their name.
    std::size_t equals = text.find(L'=', 1);
    names.push_back(fromWide(text.substr(0, equals)));
  }
  FreeEnvironmentStringsW(block);
  return names;
}

std::vector<std::pair<std::string, std::string>> environmentEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    std::size_t equals = text.find(L'=', 1);  // "=C:=C:\work": the "=" leads the name
    // An entry with no "=" after its first character has no value and is skipped.
    if (equals == std::wstring_view::npos) continue;
    entries.emplace_back(fromWide(text.substr(0, equals)), fromWide(text.substr(equals + 1)));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

bool environmentNamesIgnoreCase() {
  return true;
}

bool sameEnvironmentName(std::string_view a, std::string_view b) {
  std::optional<std::wstring> wideA = toWide(a), wideB = toWide(b);
  // When either name cannot be converted, they are compared byte for byte.
  if (!wideA || !wideB) return a == b;
  return CompareStringOrdinal(wideA->data(), static_cast<int>(wideA->size()), wideB->data(),
                              static_cast<int>(wideB->size()), TRUE) == CSTR_EQUAL;
}

bool environmentNameHasPrefix(std::string_view name, std::string_view prefix) {
  std::optional<std::wstring> wideName = toWide(name), widePrefix = toWide(prefix);
  if (!wideName || !widePrefix) return name.starts_with(prefix);
  // Needed because the compare below reads as many characters of the name as the prefix has.
  if (wideName->size() < widePrefix->size()) return false;
  // Only the name's first prefix-length characters are compared: "ld_preload_x" against
  // "LD_PRELOAD" compares 10 characters and matches.
  return CompareStringOrdinal(wideName->data(), static_cast<int>(widePrefix->size()), widePrefix->data(),
                              static_cast<int>(widePrefix->size()), TRUE) == CSTR_EQUAL;
}

std::optional<std::string> homeDirectory() {
  // HOME comes first, then USERPROFILE, and an empty value is passed over.
  for (const char* name : {"HOME", "USERPROFILE"})
    if (std::optional<std::string> home = environmentValue(name); home && !home->empty()) return home;
  return std::nullopt;
}

std::optional<std::string> cacheDirectory() {
  std::optional<std::string> local = environmentValue("LOCALAPPDATA");
  // An empty LOCALAPPDATA counts as none, and the home directory is not tried in its place.
  if (local && local->empty()) return std::nullopt;
  return local;
}

}  // namespace platform
