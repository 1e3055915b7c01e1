// Fuzz target for the JSON reader and writers: any input must read without fault, and what the
// writers make of it must read back to a value that writes the very same bytes again. The same
// input kept as text (vault/json_text.h) must be accepted exactly when the reader accepts it, and
// be laid out (in small parts) in the very bytes the writer makes of what the reader read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/json.h"
#include "vault/json_text.h"

namespace {

void requireSameBytes(const std::string& first, const std::string& second) {
  if (first != second) std::abort();
}

// The text kept as text laid out in parts of a few bytes; "{}" when it is refused.
std::string laidOutAsText(std::string_view text) {
  vault::JsonObjectText object;
  if (!object.read(std::string(text))) return "{}";
  vault::JsonObjectLayout layout(object);
  std::string out;
  while (layout.next(out, 7)) {
  }
  if (out.size() != layout.size()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vault::JsonObject object = vault::readJsonObject(input);
  std::string indented = vault::writeJson(object);
  requireSameBytes(laidOutAsText(input), indented);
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
