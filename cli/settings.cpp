/*
 * Resolves a setting key from its sources in order: the bound flag when it was given on the
 * command line, then its environment variable, then the flag's default, else "". Keys are lowered
 * before binding and lookup, so Addr and addr share one binding.
 */
#include "cli/settings.h"

#include <cctype>
#include <cstdlib>

#include "platform/environment.h"

namespace cli {
namespace {
// Each char goes through unsigned char, because passing a negative char to tolower or toupper is
// undefined.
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
  // With prefix secrex and key addr the name is SECREX_ADDR; with no prefix it is just ADDR.
  return withCase(prefix_.empty() ? key : prefix_ + "_" + key, ::toupper);
}

const Flag* Settings::boundFlag(const std::string& lowered) const {
  auto binding = bindings_.find(lowered);
  return binding == bindings_.end() ? nullptr : binding->second;
}

std::optional<std::string> Settings::envValue(const std::string& lowered) const {
  if (!envOn_) return std::nullopt;
  std::optional<std::string> value = platform::environmentValue(envName(lowered));
  // An empty variable counts as absent: it neither replaces the default nor makes isSet true.
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string Settings::getString(const std::string& key) const {
  std::string lowered = withCase(key, ::tolower);
  const Flag* flag = boundFlag(lowered);
  if (flag && flag->changed) return flag->value;
  if (std::optional<std::string> value = envValue(lowered)) return *value;
  return flag ? flag->value : std::string();
}

bool Settings::isSet(const std::string& key) const {
  std::string lowered = withCase(key, ::tolower);
  const Flag* flag = boundFlag(lowered);
  return (flag && flag->changed) || envValue(lowered).has_value();
}

}  // namespace cli
