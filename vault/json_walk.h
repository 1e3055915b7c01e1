// The walk that the JSON writer and the plain text form both lay out values with. Only
// json_write.cpp and json_plain.cpp include this.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "vault/json.h"

namespace vault {

// Walks a value in text order and tells `visitor` what to lay out: scalars, the opening and
// closing of containers, and the start of each member (with its key in objects). Open
// containers wait on an explicit stack, so a value nested ten thousand levels deep is laid out
// without deep recursion. Exactly one of rootValue and rootObject is set.
//
// The visitor has:
//   void scalar(const JsonValue& value);
//   void open(bool isObject);
//   void member(const std::string* key, std::size_t depth, bool first);  // key null in arrays
//   void close(bool isObject, std::size_t depth, bool empty);
// where depth counts the containers open around the member (or, for close, around the container).
template <typename Visitor>
void walkJson(const JsonValue* rootValue, const JsonObject* rootObject, Visitor& visitor) {
  struct OpenContainer {
    const JsonArray* array;  // exactly one of array and object is set
    const JsonObject* object;
    JsonArray::const_iterator nextElement;
    JsonObject::const_iterator nextMember;
    bool empty = true;  // no member laid out yet
  };
  std::vector<OpenContainer> open;
  auto openObject = [&](const JsonObject& object) {
    visitor.open(true);
    open.push_back({nullptr, &object, {}, object.begin()});
  };
  const JsonValue* pending = rootValue;
  if (rootObject != nullptr) openObject(*rootObject);
  for (;;) {
    if (pending != nullptr) {
      if (const JsonArray* array = std::get_if<JsonArray>(&pending->v)) {
        visitor.open(false);
        open.push_back({array, nullptr, array->begin(), {}});
      } else if (const JsonObject* object = pending->object()) {
        openObject(*object);
      } else {
        visitor.scalar(*pending);
      }
      pending = nullptr;
    }
    if (open.empty()) return;
    OpenContainer& top = open.back();
    std::size_t memberDepth = open.size();
    if (top.array != nullptr && top.nextElement != top.array->end()) {
      visitor.member(nullptr, memberDepth, top.empty);
      pending = &*top.nextElement++;
    } else if (top.object != nullptr && top.nextMember != top.object->end()) {
      visitor.member(&top.nextMember->first, memberDepth, top.empty);
      pending = &top.nextMember->second;
      ++top.nextMember;
    } else {
      visitor.close(top.object != nullptr, memberDepth - 1, top.empty);
      open.pop_back();
      continue;
    }
    top.empty = false;
  }
}

}  // namespace vault
