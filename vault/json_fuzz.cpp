// Fuzz target for the JSON reader and writers: any input must read without fault, and what the
// writers make of it must read back to a value that writes the very same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/json.h"

namespace {

void requireSameBytes(const std::string& first, const std::string& second) {
  if (first != second) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vault::JsonObject object =
      vault::readJsonObject(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string indented = vault::writeJson(object);
  std::string compact = vault::writeJsonCompact(object);
  // Moved, not copied, into the value that the plain form takes, as the program does with the
  // values it reads: a copy recurses as deep as the nesting goes.
  std::string plain = vault::plainText(vault::JsonValue(std::move(object)));

  vault::JsonObject fromIndented = vault::readJsonObject(indented);
  vault::JsonObject fromCompact = vault::readJsonObject(compact);
  requireSameBytes(vault::writeJson(fromIndented), indented);
  requireSameBytes(vault::writeJsonCompact(fromCompact), compact);
  // Both layouts carry the same value.
  requireSameBytes(vault::writeJsonCompact(fromIndented), compact);
  requireSameBytes(vault::plainText(vault::JsonValue(std::move(fromIndented))), plain);
  return 0;
}
