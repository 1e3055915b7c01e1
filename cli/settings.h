// The process-wide settings lookup: a key's value comes from its bound flag when that flag was
// given on the command line, else from the environment (once switched on), else the flag's
// default. Keys do not depend on letter case.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "cli/flag.h"

namespace cli {

class Settings {
 public:
  // The one instance of the process.
  static Settings& instance();

  void setEnvPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  void bindFlag(const std::string& key, const Flag* flag);
  void automaticEnv() { envOn_ = true; }
  // Never fails: a key that no source has a value for gives "".
  std::string getString(const std::string& key) const;
  // Whether a source other than the default gives the key a value: its flag was given, or its
  // environment variable (once switched on) is present and not empty.
  bool isSet(const std::string& key) const;
  // The environment variable consulted for a key: prefix, "_", key, upper-cased.
  std::string envName(const std::string& key) const;

 private:
  const Flag* boundFlag(const std::string& lowered) const;
  // The key's variable when the environment is consulted and it holds a value.
  std::optional<std::string> envValue(const std::string& lowered) const;

  std::string prefix_;
  bool envOn_ = false;
  std::map<std::string, const Flag*> bindings_;
};

}  // namespace cli
