// The lenient JSON reader for reply bodies, and the checks that accept exactly what it accepts
// without building anything (for vault/json_text.cpp, which keeps large secrets as the text they
// came in). Strings are decoded a piece at a time, runs of plain bytes in one go, and nesting is
// kept on an explicit stack, so neither size nor depth costs more than the value itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vault/json_parts.h"

namespace vault {
namespace {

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

size_t skipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && isJsonBlank(text[at])) ++at;
  return at;
}

// The length of "true", "false" or "null" when text[at] starts the one its first letter names.
size_t literalLength(std::string_view text, size_t at) {
  for (std::string_view word : {"true", "false", "null"})
    if (text[at] == word[0]) return text.substr(at).starts_with(word) ? word.size() : 0;
  return 0;
}

struct Reader {
  std::string_view text;
  size_t p = 0;

  void skipSpace() { p = skipBlanks(text, p); }
  bool atEnd() const { return p == text.size(); }

  bool consume(char c) {
    skipSpace();
    if (atEnd() || text[p] != c) return false;
    ++p;
    return true;
  }

  // The string whose opening quote is at p.
  bool readString(std::string& out) {
    out.clear();
    if (atEnd() || text[p] != '"') return false;
    JsonStringDecoder decoder(text, p + 1);
    std::string_view piece;
    for (;;) {
      switch (decoder.next(piece)) {
        case JsonStringDecoder::Step::Piece:
          out += piece;
          break;
        case JsonStringDecoder::Step::End:
          p = decoder.position();
          return true;
        case JsonStringDecoder::Step::Malformed:
          return false;
      }
    }
  }

  bool readScalar(JsonValue& value) {
    if (atEnd()) return false;
    switch (text[p]) {
      case '"': {
        std::string s;
        if (!readString(s)) return false;
        value = JsonValue(std::move(s));
        return true;
      }
      case 't':
      case 'f':
      case 'n': {
        size_t length = literalLength(text, p);
        if (length == 0) return false;
        value = text[p] == 'n' ? JsonValue(nullptr) : JsonValue(text[p] == 't');
        p += length;
        return true;
      }
      default: {
        JsonNumber number;
        size_t length = readJsonNumber(text.substr(p), number);
        if (length == 0) return false;
        p += length;
        value = JsonValue(std::move(number));
        return true;
      }
    }
  }

  // `"key" :` with the blanks around it.
  bool readMemberKey(std::string& key) {
    skipSpace();
    return readString(key) && consume(':');
  }

  // One complete value. Containers being filled wait on an explicit stack, so deep nesting
  // costs heap, not call stack. skipJsonValue below accepts the same texts: keep them in step.
  bool readValue(JsonValue& result) {
    struct OpenContainer {
      JsonValue value;  // the array or object being filled
      std::string key;  // in an object, the key of the member being read
    };
    std::vector<OpenContainer> open;
    JsonValue done;
    for (;;) {
      skipSpace();
      if (atEnd()) return false;
      if (text[p] == '{' || text[p] == '[') {
        bool isObject = text[p] == '{';
        if (open.size() >= kMaxNesting) return false;
        ++p;
        open.push_back({isObject ? JsonValue(JsonObject{}) : JsonValue(JsonArray{}), {}});
        skipSpace();
        if (!atEnd() && text[p] == (isObject ? '}' : ']')) {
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
        if (atEnd()) return false;
        if (text[p] == ',') {
          ++p;
          if (isObject && !readMemberKey(top.key)) return false;
          break;
        }
        if (text[p] != (isObject ? '}' : ']')) return false;
        ++p;
        done = std::move(top.value);
        open.pop_back();
      }
    }
  }
};

}  // namespace

JsonStringDecoder::Step JsonStringDecoder::next(std::string_view& piece) {
  const std::string_view s = text_;
  size_t i = at_;
  // A run of bytes that stand for themselves: plain ASCII, eight bytes at a time where it can,
  // and whole valid UTF-8 sequences.
  const size_t limit = s.size() - i > kDecodedPieceSize ? i + kDecodedPieceSize : s.size();
  while ((i = plainInLiteralUpTo(s, i, limit)) < limit) {
    if (static_cast<unsigned char>(s[i]) < 0x80) break;
    size_t length = validUtf8Length(s, i);
    if (length == 0 || i + length > limit) break;
    i += length;
  }
  if (i > at_) {
    piece = s.substr(at_, i - at_);
    at_ = i;
    return Step::Piece;
  }
  if (i >= s.size()) return Step::Malformed;  // no closing quote
  auto c = static_cast<unsigned char>(s[i]);
  if (c == '"') {
    at_ = i + 1;
    return Step::End;
  }
  if (c < 0x20) return Step::Malformed;  // raw control characters must be escaped
  if (c >= 0x80) {
    // A byte that starts no valid sequence (or one cut by the end of the text) is replaced.
    piece = kReplacementUtf8;
    at_ = i + 1;
    return Step::Piece;
  }
  // A backslash escape.
  if (++i >= s.size()) return Step::Malformed;
  char escape = s[i++];
  char simple = 0;
  switch (escape) {
    case '"':
    case '\\':
    case '/':
      simple = escape;
      break;
    case 'b':
      simple = '\b';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'r':
      simple = '\r';
      break;
    case 't':
      simple = '\t';
      break;
    case 'u': {
      int code = hex4At(s, i);
      if (code < 0) return Step::Malformed;
      i += 4;
      auto rune = static_cast<uint32_t>(code);
      if (rune >= 0xD800 && rune < 0xE000) {
        // Only a high surrogate followed by an escaped low one makes a character; anything
        // else is replaced, and an escape that follows is then read on its own.
        int low =
            rune < 0xDC00 && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? hex4At(s, i + 2) : -1;
        if (low >= 0xDC00 && low < 0xE000) {
          rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
          i += 6;
        } else {
          rune = 0xFFFD;
        }
      }
      std::string bytes;
      cli::appendRune(bytes, static_cast<int>(rune));
      std::memcpy(decoded_, bytes.data(), bytes.size());
      piece = std::string_view(decoded_, bytes.size());
      at_ = i;
      return Step::Piece;
    }
    default:
      return Step::Malformed;
  }
  decoded_[0] = simple;
  piece = std::string_view(decoded_, 1);
  at_ = i;
  return Step::Piece;
}

size_t skipJsonString(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '"') return std::string_view::npos;
  // Most strings are plain bytes up to their closing quote; only the others need decoding.
  size_t plainEnd = plainInLiteralUpTo(text, at + 1, text.size());
  if (plainEnd < text.size() && text[plainEnd] == '"') return plainEnd + 1;
  JsonStringDecoder decoder(text, plainEnd);
  std::string_view piece;
  for (;;) {
    switch (decoder.next(piece)) {
      case JsonStringDecoder::Step::Piece:
        break;
      case JsonStringDecoder::Step::End:
        return decoder.position();
      case JsonStringDecoder::Step::Malformed:
        return std::string_view::npos;
    }
  }
}

size_t skipJsonValue(std::string_view text, size_t at, size_t openAround) {
  constexpr size_t npos = std::string_view::npos;
  // Reader::readValue step by step, with only the kind of each open container kept.
  std::vector<bool> openIsObject;
  auto memberKey = [&](size_t p) {
    p = skipJsonString(text, skipBlanks(text, p));
    if (p == npos) return npos;
    p = skipBlanks(text, p);
    return p < text.size() && text[p] == ':' ? p + 1 : npos;
  };
  size_t p = at;
  for (;;) {
    p = skipBlanks(text, p);
    if (p == text.size()) return npos;
    char c = text[p];
    if (c == '{' || c == '[') {
      bool isObject = c == '{';
      if (openAround + openIsObject.size() >= kMaxNesting) return npos;
      p = skipBlanks(text, p + 1);
      if (p < text.size() && text[p] == (isObject ? '}' : ']')) {
        ++p;
      } else {
        openIsObject.push_back(isObject);
        if (isObject && (p = memberKey(p)) == npos) return npos;
        continue;
      }
    } else if (c == '"') {
      if ((p = skipJsonString(text, p)) == npos) return npos;
    } else if (c == 't' || c == 'f' || c == 'n') {
      size_t length = literalLength(text, p);
      if (length == 0) return npos;
      p += length;
    } else {
      size_t length = jsonNumberLength(text.substr(p));
      if (length == 0) return npos;
      p += length;
    }

    for (;;) {
      if (openIsObject.empty()) return p;
      bool isObject = openIsObject.back();
      p = skipBlanks(text, p);
      if (p == text.size()) return npos;
      if (text[p] == ',') {
        ++p;
        if (isObject && (p = memberKey(p)) == npos) return npos;
        break;
      }
      if (text[p] != (isObject ? '}' : ']')) return npos;
      ++p;
      openIsObject.pop_back();
    }
  }
}

bool readJsonValue(std::string_view text, JsonValue& value) {
  Reader reader{text};
  if (!reader.readValue(value)) return false;
  reader.skipSpace();
  return reader.atEnd();
}

JsonObject readJsonObject(std::string_view text) {
  Reader reader{text};
  reader.skipSpace();
  // Only an object is wanted, so anything else is given up on before it is parsed.
  if (reader.atEnd() || text[reader.p] != '{') return {};
  JsonValue value;
  if (!reader.readValue(value)) return {};
  return std::move(*value.object());
}

}  // namespace vault
