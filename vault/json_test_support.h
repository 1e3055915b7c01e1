// What the JSON tests share.
#pragma once

#include <string>

#include "vault/json.h"

namespace vault {

// The value of member `key` of a decoded object, or null when it is missing.
inline const JsonValue& memberOf(const JsonObject& object, const std::string& key) {
  static const JsonValue missing;
  auto it = object.find(key);
  return it == object.end() ? missing : it->second;
}

}  // namespace vault
