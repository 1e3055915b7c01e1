// The plain text form of a value, used where the server's error lists are shown in messages:
// strings bare, null as <nil>, arrays as [a b], objects as map[k:v ...].
#include <string>
#include <variant>

#include "vault/json_parts.h"
#include "vault/json_walk.h"

namespace vault {
namespace {

struct PlainLayout {
  std::string& out;

  void scalar(const JsonValue& value) {
    if (const bool* b = std::get_if<bool>(&value.v)) {
      out += *b ? "true" : "false";
    } else if (const JsonNumber* n = std::get_if<JsonNumber>(&value.v)) {
      appendPlainNumber(out, *n);
    } else if (const std::string* s = value.string()) {
      out += *s;
    } else {
      out += "<nil>";
    }
  }
  void open(bool isObject) { out += isObject ? "map[" : "["; }
  void member(const std::string* key, size_t, bool first) {
    if (!first) out += ' ';
    if (key != nullptr) {
      out += *key;
      out += ':';
    }
  }
  void close(bool, size_t, bool) { out += ']'; }
};

}  // namespace

std::string plainText(const JsonValue& value) {
  std::string out;
  PlainLayout layout{out};
  walkJson(&value, nullptr, layout);
  return out;
}

}  // namespace vault
