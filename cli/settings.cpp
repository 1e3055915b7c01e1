#include "cli/settings.h"

#include <cctype>
#include <cstdlib>

namespace cli {
namespace {
std::string withCase(std::string text, int (*convert)(int)) {
  for (char& c : text) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

Settings& Settings::instance() {
  static Settings settings;
  return settings;
}

void Settings::bindFlag(const std::string& key, const Flag* flag) {
  bindings_[withCase(key, ::tolower)] = flag;
}

std::string Settings::envName(const std::string& key) const {
  return withCase(prefix_.empty() ? key : prefix_ + "_" + key, ::toupper);
}

std::string Settings::getString(const std::string& key) const {
  std::string lowered = withCase(key, ::tolower);
  auto binding = bindings_.find(lowered);
  const Flag* flag = binding == bindings_.end() ? nullptr : binding->second;
  if (flag && flag->changed) return flag->value;
  if (envOn_) {
    const char* value = std::getenv(envName(lowered).c_str());
    if (value && *value) return value;
  }
  return flag ? flag->value : std::string();
}

}  // namespace cli
