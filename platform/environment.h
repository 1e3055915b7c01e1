// The process environment: read, list and set variables. On Windows names are looked up and
// compared without regard to letter case, as the system does, and values are UTF-8 here and
// UTF-16 to the system; elsewhere both are bytes, compared exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The variable's value, when it is present (an empty value counts as present).
std::optional<std::string> environmentValue(std::string_view name);

// Sets the variable, replacing its value. False when the system refuses (an empty name, a name
// holding "=" or a NUL byte, a value holding a NUL byte).
bool setEnvironmentValue(std::string_view name, std::string_view value);

// Removes the variable; false when the system refuses.
bool unsetEnvironmentValue(std::string_view name);

// Every variable present, name and value, as the system lists them.
std::vector<std::pair<std::string, std::string>> environmentEntries();

// The environment the process was started with: the present one with every change made through
// setEnvironmentValue and unsetEnvironmentValue undone. What the program set for its own settings
// (a .env file's variables) is its own, and not handed on to a program it runs.
std::vector<std::pair<std::string, std::string>> startingEnvironment();

// Whether this system compares variable names without regard to letter case (Windows).
bool environmentNamesIgnoreCase();

// The names of every variable present, as the system lists them.
std::vector<std::string> environmentNames();

// Whether two variable names name the same variable on this system.
bool sameEnvironmentName(std::string_view a, std::string_view b);

// Whether `name` begins with `prefix` as this system compares names (on Windows without regard to
// letter case: lower-case ld_preload is LD_PRELOAD there).
bool environmentNameHasPrefix(std::string_view name, std::string_view prefix);

// The user's home directory as the environment names it: HOME, and on Windows USERPROFILE when
// HOME is not set. Nothing when neither is set and not empty.
std::optional<std::string> homeDirectory();

// Where this user's programs keep what they can always make again: $XDG_CACHE_HOME (when it is an
// absolute path), else ~/.cache; on Windows the local application data folder. Nothing when
// there is none.
std::optional<std::string> cacheDirectory();

}  // namespace platform
