// Shared by the sources of platform/environment.h only.
#pragma once

#include <string_view>

namespace platform::parts {

// Keeps the value `name` has now (or that it is absent), the first time the program changes it,
// so that startingEnvironment() can give it back. Called before each change.
void keepStartingValue(std::string_view name);

}  // namespace platform::parts
