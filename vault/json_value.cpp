// The lifetime of a JSON value: nested containers are taken apart without recursing once they
// are deeper than real secrets and replies ever go, so that no value, however deep, can exhaust
// the stack when it goes away.
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vault/json.h"

namespace vault {
namespace {

// Values are destroyed the ordinary, recursive way down to this depth, which is all that real
// secrets and replies ever reach; only below it are containers taken apart one by one.
constexpr unsigned kRecursiveDestructionDepth = 64;
thread_local unsigned destructionDepth = 0;

bool isContainer(const JsonValue& value) {
  return std::holds_alternative<JsonArray>(value.v) || std::holds_alternative<JsonObject>(value.v);
}

bool isNonEmptyContainer(const JsonValue& value) {
  if (const JsonArray* array = std::get_if<JsonArray>(&value.v)) return !array->empty();
  if (const JsonObject* object = value.object()) return !object->empty();
  return false;
}

// Moves the non-empty containers held directly in `value` to `detached`, leaving empty ones.
void detachNestedContainers(JsonValue& value, std::vector<JsonValue>& detached) {
  if (JsonArray* array = std::get_if<JsonArray>(&value.v)) {
    for (JsonValue& element : *array) {
      if (isNonEmptyContainer(element)) detached.push_back(std::move(element));
    }
  } else if (JsonObject* object = value.object()) {
    for (auto& member : *object) {
      if (isNonEmptyContainer(member.second)) detached.push_back(std::move(member.second));
    }
  }
}

// The reader's stack and the growth of arrays rely on moves that cannot throw.
static_assert(std::is_nothrow_move_constructible_v<JsonValue>);

}  // namespace

JsonValue::~JsonValue() {
  if (!isContainer(*this)) return;
  if (destructionDepth < kRecursiveDestructionDepth) {
    // Destroy the container here rather than after this body, so that the depth is counted.
    ++destructionDepth;
    v.emplace<std::nullptr_t>();
    --destructionDepth;
    return;
  }
  // Too deep to go on recursing: every container below is first moved out to a flat list, and
  // each then dies holding nothing but scalars and empty containers.
  std::vector<JsonValue> detached;
  detachNestedContainers(*this, detached);
  while (!detached.empty()) {
    JsonValue last = std::move(detached.back());
    detached.pop_back();
    detachNestedContainers(last, detached);
  }
}

}  // namespace vault
