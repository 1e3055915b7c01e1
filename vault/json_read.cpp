// The lenient JSON reader for reply bodies. It is built for bodies of tens of MiB that hold one
// long base64 string: it copies runs of plain bytes in one go and keeps its nesting on an
// explicit stack, so neither size nor depth costs more than the value itself. Reading from a
// body the caller hands over (readOwnedJsonObject) lets that string keep the body's buffer; the
// reader only offers it, and vault/large_body.cpp decides.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vault/json_parts.h"
#include "vault/large_body.h"

namespace vault {
namespace {

// Deeper documents are refused as malformed, as the secret store's own tools do. Reading,
// writing and destroying need no call stack per level, but a copy of a decoded value recurses,
// and this limit is what keeps that recursion bounded.
constexpr size_t kMaxNesting = 10000;

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The four hex digits of a \u escape at s[at]; -1 when they are not there.
int hex4At(std::string_view s, size_t at) {
  if (s.size() < at + 4) return -1;
  int code = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = s[k];
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

struct Reader {
  Reader(const char* begin, const char* stop, LargeStringTakeover* offerTo)
      : p(begin), end(stop), takeover(offerTo) {}

  const char* p;
  const char* end;
  LargeStringTakeover* takeover;  // offered each string that needs no decoding; may be null

  void skipSpace() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }

  bool consume(char c) {
    skipSpace();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }

  bool consumeWord(std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
    return true;
  }

  // The string whose opening quote is at p. Runs of bytes that need no decoding, valid UTF-8
  // included, are appended in one piece, so a long base64 value costs one copy.
  bool readString(std::string& out) {
    out.clear();
    if (p == end || *p != '"') return false;
    ++p;
    std::string_view rest(p, static_cast<size_t>(end - p));
    size_t i = 0;
    size_t spanStart = 0;
    auto flushSpan = [&] { out.append(rest.data() + spanStart, i - spanStart); };
    while (i < rest.size()) {
      auto c = static_cast<unsigned char>(rest[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      if (c == '"') {
        // A string read in one run, nothing decoded, is its bytes in the text as they stand.
        std::string_view after(p + i + 1, static_cast<size_t>(end - (p + i + 1)));
        if (spanStart == 0 && takeover != nullptr && takeover->take(rest.substr(0, i), after, out)) {
          p = after.data();
          end = p + after.size();
          return true;
        }
        flushSpan();
        p += i + 1;
        return true;
      }
      if (c < 0x20) return false;  // raw control characters must be escaped
      if (c >= 0x80) {
        size_t length = validUtf8Length(rest, i);
        if (length != 0) {
          i += length;
          continue;
        }
        flushSpan();
        out += kReplacementUtf8;
        spanStart = ++i;
        continue;
      }
      // A backslash escape.
      flushSpan();
      if (++i >= rest.size()) return false;
      char escape = rest[i++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          int code = hex4At(rest, i);
          if (code < 0) return false;
          i += 4;
          auto rune = static_cast<uint32_t>(code);
          if (rune >= 0xD800 && rune < 0xE000) {
            // Only a high surrogate followed by an escaped low one makes a character; anything
            // else is replaced, and an escape that follows is then read on its own.
            int low = rune < 0xDC00 && i + 1 < rest.size() && rest[i] == '\\' && rest[i + 1] == 'u'
                          ? hex4At(rest, i + 2)
                          : -1;
            if (low >= 0xDC00 && low < 0xE000) {
              rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
              i += 6;
            } else {
              rune = 0xFFFD;
            }
          }
          cli::appendRune(out, static_cast<int>(rune));
          break;
        }
        default:
          return false;
      }
      spanStart = i;
    }
    return false;  // no closing quote
  }

  bool readNumber(JsonValue& value) {
    JsonNumber number;
    size_t length = readJsonNumber(std::string_view(p, static_cast<size_t>(end - p)), number);
    if (length == 0) return false;
    p += length;
    value = JsonValue(std::move(number));
    return true;
  }

  bool readScalar(JsonValue& value) {
    if (p == end) return false;
    switch (*p) {
      case '"': {
        std::string s;
        if (!readString(s)) return false;
        value = JsonValue(std::move(s));
        return true;
      }
      case 't':
        value = true;
        return consumeWord("true");
      case 'f':
        value = false;
        return consumeWord("false");
      case 'n':
        value = nullptr;
        return consumeWord("null");
      default:
        return readNumber(value);
    }
  }

  // `"key" :` with the blanks around it.
  bool readMemberKey(std::string& key) {
    skipSpace();
    return readString(key) && consume(':');
  }

  // One complete value. Containers being filled wait on an explicit stack, so deep nesting
  // costs heap, not call stack.
  bool readValue(JsonValue& result) {
    struct OpenContainer {
      JsonValue value;  // the array or object being filled
      std::string key;  // in an object, the key of the member being read
    };
    std::vector<OpenContainer> open;
    JsonValue done;
    for (;;) {
      skipSpace();
      if (p == end) return false;
      if (*p == '{' || *p == '[') {
        bool isObject = *p == '{';
        if (open.size() >= kMaxNesting) return false;
        ++p;
        open.push_back({isObject ? JsonValue(JsonObject{}) : JsonValue(JsonArray{}), {}});
        skipSpace();
        if (p < end && *p == (isObject ? '}' : ']')) {
          ++p;
          done = std::move(open.back().value);
          open.pop_back();
        } else if (isObject) {
          if (!readMemberKey(open.back().key)) return false;
          continue;
        } else {
          continue;
        }
      } else if (!readScalar(done)) {
        return false;
      }

      // A value is complete: put it into its container, and close every container that ends
      // right after it, until one continues with a comma.
      for (;;) {
        if (open.empty()) {
          result = std::move(done);
          return true;
        }
        OpenContainer& top = open.back();
        bool isObject = top.value.isObject();
        if (isObject) {
          top.value.object()->insert_or_assign(std::move(top.key), std::move(done));
        } else {
          std::get<JsonArray>(top.value.v).push_back(std::move(done));
        }
        skipSpace();
        if (p == end) return false;
        if (*p == ',') {
          ++p;
          if (isObject && !readMemberKey(top.key)) return false;
          break;
        }
        if (*p != (isObject ? '}' : ']')) return false;
        ++p;
        done = std::move(top.value);
        open.pop_back();
      }
    }
  }
};

}  // namespace

JsonObject readJsonObjectFrom(std::string_view text, LargeStringTakeover* takeover) {
  Reader reader{text.data(), text.data() + text.size(), takeover};
  reader.skipSpace();
  // Only an object is wanted, so anything else is given up on before it is parsed.
  if (reader.p == reader.end || *reader.p != '{') return {};
  JsonValue value;
  if (!reader.readValue(value)) return {};
  return std::move(*value.object());
}

JsonObject readJsonObject(std::string_view text) {
  return readJsonObjectFrom(text, nullptr);
}

}  // namespace vault
