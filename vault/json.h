// The JSON form of secrets: a generic value, the writer used for request bodies and for `read`,
// the lenient reader used for reply bodies, and the plain text form used in error messages.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vault {

struct JsonValue;

// Keys compare byte-wise (std::string's ordering), which is the order the writer needs.
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

// A number keeps the text it was read from beside its double, so that a value the double cannot
// hold exactly (an integer beyond 2^53, a number beyond the double range) goes back out unchanged.
struct JsonNumber {
  double value = 0;
  std::string text;  // as read from a reply; empty for numbers made by the program
};

struct JsonValue {
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject> v;

  JsonValue() : v(nullptr) {}
  JsonValue(std::nullptr_t) : v(nullptr) {}
  JsonValue(bool b) : v(b) {}
  JsonValue(double d) : v(JsonNumber{d, {}}) {}
  JsonValue(JsonNumber n) : v(std::move(n)) {}
  JsonValue(std::string s) : v(std::move(s)) {}
  JsonValue(const char* s) : v(std::string(s)) {}
  JsonValue(JsonArray a) : v(std::move(a)) {}
  JsonValue(JsonObject o) : v(std::move(o)) {}

  // Below a modest depth, nested containers are taken apart one by one instead of recursively,
  // so that a value nested as deep as the reader accepts cannot exhaust the stack when it goes
  // away. (Copies still recurse: move decoded values rather than copy them.)
  ~JsonValue();
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) = default;

  bool isString() const { return std::holds_alternative<std::string>(v); }
  bool isObject() const { return std::holds_alternative<JsonObject>(v); }
  const std::string* string() const { return std::get_if<std::string>(&v); }
  std::string* string() { return std::get_if<std::string>(&v); }
  const JsonObject* object() const { return std::get_if<JsonObject>(&v); }
  JsonObject* object() { return std::get_if<JsonObject>(&v); }
  bool operator==(const JsonValue&) const = default;
};

inline bool operator==(const JsonNumber& a, const JsonNumber& b) {
  return a.value == b.value && a.text == b.text;
}

// The contents of one secret.
using SecretData = JsonObject;

// Writer: keys sorted, one member or element per line, one tab per nesting level, ": " between
// key and value, no trailing line break. Strings escaped as the secret store's own tools do
// (<, >, & and U+2028/U+2029 as \u escapes, invalid UTF-8 bytes as \ufffd).
std::string writeJson(const JsonValue& value);
// The same value on one line, without any blanks between tokens.
std::string writeJsonCompact(const JsonValue& value);
// The same for an object, such as a secret, without first copying it into a JsonValue.
std::string writeJson(const JsonObject& object);
// The same, free to take over the buffer of a large string value instead of copying it (the room
// that needs: bodyCapacityFor in vault/large_body.h).
std::string writeJson(JsonObject&& object);
std::string writeJsonCompact(const JsonObject& object);

// Reader: one JSON value from the start of `text`, whatever follows it. A text that is empty,
// truncated or malformed, or whose first value is not an object, gives an empty object.
JsonObject readJsonObject(std::string_view text);

// The plain text form: strings bare, null as <nil>, arrays as [a b], objects as map[k:v ...].
std::string plainText(const JsonValue& value);

}  // namespace vault
