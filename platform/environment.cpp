// What both sides of platform/environment.h share: the record of the variables the program
// changed, and the starting environment made from it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/environment_parts.h"

namespace platform {
namespace {

struct StartingValue {
  std::string name;
  std::optional<std::string> value;  // nothing: the variable was absent
};

// One entry per variable changed, in the order of the first change. A run changes a handful at
// most (a .env file's lines), so a list is the right size.
std::vector<StartingValue>& startingValues() {
  static std::vector<StartingValue> values;
  return values;
}

const StartingValue* startingValueOf(std::string_view name) {
  for (const StartingValue& kept : startingValues())
    if (sameEnvironmentName(kept.name, name)) return &kept;
  return nullptr;
}

}  // namespace

namespace parts {

void keepStartingValue(std::string_view name) {
  if (startingValueOf(name)) return;
  startingValues().push_back({std::string(name), environmentValue(name)});
}

}  // namespace parts

std::vector<std::pair<std::string, std::string>> startingEnvironment() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto& [name, value] : environmentEntries())
    if (!startingValueOf(name)) entries.emplace_back(std::move(name), std::move(value));
  for (const StartingValue& kept : startingValues())
    if (kept.value) entries.emplace_back(kept.name, *kept.value);
  return entries;
}

}  // namespace platform
