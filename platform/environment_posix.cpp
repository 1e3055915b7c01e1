/*
 * Reads and changes the process environment through the C library's getenv, setenv and unsetenv,
 * and lists it by walking environ, with names compared byte for byte. Each accepted change first
 * calls keepStartingValue, so startingEnvironment can later undo it. The checks before that call
 * refuse names and values that a C string could not carry whole.
 */
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/environment_parts.h"

extern char** environ;

namespace platform {

std::optional<std::string> environmentValue(std::string_view name) {
  // c_str() would end the name at the NUL and look up some other variable, so such a name is
  // reported absent instead.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool setEnvironmentValue(std::string_view name, std::string_view value) {
  // The C interface ends strings at a NUL byte: a cut-off name could replace another variable.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return false;
  // Called after the checks and before setenv, so what is kept is the value from before this
  // change, and a refused name is never recorded.
  parts::keepStartingValue(name);
  // The final 1 makes setenv overwrite a value that is already there.
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool unsetEnvironmentValue(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return false;
  parts::keepStartingValue(name);
  return ::unsetenv(std::string(name).c_str()) == 0;
}

std::vector<std::string> environmentNames() {
  std::vector<std::string> names;
  // environ may be null, and its list ends at a null pointer; an entry without "=" gives its whole
  // text as the name.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    names.emplace_back(text.substr(0, text.find('=')));
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> environmentEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;  // not a variable: no program could read it
    // The split is at the first "=", so "A=b=c" gives the name A and the value "b=c".
    entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return entries;
}

bool environmentNamesIgnoreCase() {
  return false;
}

bool sameEnvironmentName(std::string_view a, std::string_view b) {
  return a == b;
}

bool environmentNameHasPrefix(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix);
}

std::optional<std::string> homeDirectory() {
  std::optional<std::string> home = environmentValue("HOME");
  // An empty HOME counts as unset.
  if (home && home->empty()) return std::nullopt;
  return home;
}

std::optional<std::string> cacheDirectory() {
  std::optional<std::string> cache = environmentValue("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored; with HOME=/home/u the result is then /home/u/.cache.
  if (cache && cache->starts_with('/')) return cache;
  std::optional<std::string> home = homeDirectory();
  if (!home) return std::nullopt;
  return *home + "/.cache";
}

}  // namespace platform
