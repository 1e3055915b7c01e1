// The JSON writers: keys sorted, strings escaped as the secret store's own tools do, and the
// indented or compact layout. Their byte form is a contract (request bodies, the output of
// `read`), so strings and numbers are laid out by hand here rather than by a library.
//
// writeJson(JsonObject&&), which may build the text in a large value's own buffer, is part of
// the large-body path in vault/large_body.cpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vault/json_parts.h"
#include "vault/json_walk.h"
#include "vault/large_body.h"

namespace vault {

// Every byte that is not plain escaped; runs of plain bytes and valid UTF-8 are appended in one
// piece, into room reserved up front, so a long value costs one copy.
void appendWrittenText(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  reserveLarge(out, out.size() + s.size() + 16);
  size_t spanStart = 0;
  size_t i = 0;
  auto flushSpan = [&] { out.append(s.data() + spanStart, i - spanStart); };
  while ((i = plainWrittenUpTo(s, i, s.size())) < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t length = validUtf8Length(s, i);
      // U+2028 and U+2029 end lines in JavaScript, so they are escaped like newlines.
      bool lineSeparator = length == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8;
      if (length != 0 && !lineSeparator) {
        i += length;
        continue;
      }
      flushSpan();
      if (length == 0) {
        out += "\\ufffd";
        i += 1;
      } else {
        out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      }
      spanStart = i;
      continue;
    }
    flushSpan();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
    spanStart = i;
  }
  flushSpan();
}

namespace {

// `s` between quotes, escaped as above.
void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  appendWrittenText(out, s);
  out += '"';
}

void appendJsonScalar(std::string& out, const JsonValue& value) {
  if (const bool* b = std::get_if<bool>(&value.v)) {
    out += *b ? "true" : "false";
  } else if (const JsonNumber* n = std::get_if<JsonNumber>(&value.v)) {
    appendJsonNumber(out, *n);
  } else if (const std::string* s = value.string()) {
    appendJsonString(out, *s);
  } else {
    out += "null";
  }
}

// Objects and arrays share one layout: members one per line, one tab deeper than the opening
// bracket (or all on one line when compact), and the closing bracket on a line of its own at
// the opening bracket's indentation. Empty containers stay {} and [].
struct JsonLayout {
  std::string& out;
  bool indented;
  size_t baseDepth = 0;  // of the value laid out, in the text around it

  void scalar(const JsonValue& value) { appendJsonScalar(out, value); }
  void open(bool isObject) { out += isObject ? '{' : '['; }
  void member(const std::string* key, size_t depth, bool first) {
    if (!first) out += ',';
    if (indented) {
      out += '\n';
      out.append(baseDepth + depth, '\t');
    }
    if (key != nullptr) {
      appendJsonString(out, *key);
      out += indented ? ": " : ":";
    }
  }
  void close(bool isObject, size_t depth, bool empty) {
    if (indented && !empty) {
      out += '\n';
      out.append(baseDepth + depth, '\t');
    }
    out += isObject ? '}' : ']';
  }
};

}  // namespace

bool writtenVerbatim(std::string_view text) {
  return plainWrittenUpTo(text, 0, text.size()) == text.size();
}

void appendJsonValue(std::string& out, const JsonValue& value, size_t depth) {
  JsonLayout layout{out, true, depth};
  walkJson(&value, nullptr, layout);
}

std::string writeJson(const JsonValue& value) {
  std::string out;
  JsonLayout layout{out, true};
  walkJson(&value, nullptr, layout);
  return out;
}

std::string writeJsonCompact(const JsonValue& value) {
  std::string out;
  JsonLayout layout{out, false};
  walkJson(&value, nullptr, layout);
  return out;
}

std::string writeJson(const JsonObject& object) {
  std::string out;
  JsonLayout layout{out, true};
  walkJson(nullptr, &object, layout);
  return out;
}

std::string writeJsonCompact(const JsonObject& object) {
  std::string out;
  JsonLayout layout{out, false};
  walkJson(nullptr, &object, layout);
  return out;
}

}  // namespace vault
