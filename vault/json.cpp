// The JSON form of secrets: the indented and compact writers, the lenient reply reader and the
// plain text form used for the server's error lists.
//
// The writer's byte form is a contract (request bodies, the output of `read`), so strings and
// numbers are laid out by hand here rather than by a library. The reader is built for reply
// bodies of tens of MiB that hold one long base64 string: it copies runs of plain bytes in one
// go and keeps its nesting on an explicit stack, so neither size nor depth costs more than the
// value itself.
#include "vault/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

#include "cli/quote.h"
#include "vault/buffer.h"

namespace vault {
namespace {

// Deeper documents are refused as malformed, as the secret store's own tools do. Reading,
// writing and destroying need no call stack per level, but a copy of a decoded value recurses,
// and this limit is what keeps that recursion bounded.
constexpr size_t kMaxNesting = 10000;

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when s[i] does not start one.
// Overlong forms, encoded surrogates, code points above U+10FFFF and truncated sequences are
// invalid; the caller then treats the single byte s[i] as bad and goes on with the next one, so
// one broken sequence turns into one replacement per byte.
size_t validUtf8Length(std::string_view s, size_t i) {
  cli::DecodedRune r = cli::decodeRune(s, i);
  return r.rune < 0 ? 0 : r.size;
}

// ---- Numbers -------------------------------------------------------------------------------

// A decimal number as sign, significant digits and point position: the value is
// 0.d1d2...dn x 10^point. Digits carry no leading or trailing zeros; zero is the single digit 0
// with point 1, so that equal values have equal forms whatever text they came from.
struct DecimalForm {
  bool negative = false;
  std::string digits;
  int64_t point = 0;
  bool operator==(const DecimalForm&) const = default;
};

// The shortest digits that read back to `value`, which must be finite.
DecimalForm shortestDecimal(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double's shortest scientific form
  DecimalForm form;
  const char* p = buf;
  if (*p == '-') {
    form.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') form.digits += *p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;
    if (*p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  form.point = exponent + 1;
  return form;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the JSON number at the start of s (strict grammar: no leading zeros, no bare
// point, no plus sign), or 0 when s does not start with one.
size_t jsonNumberLength(std::string_view s) {
  size_t i = 0;
  auto digitsFrom = [&](size_t k) {
    while (k < s.size() && isDigit(s[k])) ++k;
    return k;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return 0;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    i = digitsFrom(i);
  } else {
    return 0;
  }
  if (i < s.size() && s[i] == '.') {
    if (i + 1 >= s.size() || !isDigit(s[i + 1])) return 0;
    i = digitsFrom(i + 1);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k >= s.size() || !isDigit(s[k])) return 0;
    i = digitsFrom(k);
  }
  return i;
}

// The decimal value of a JSON number text; false when the text is not exactly one JSON number.
bool decimalOfText(std::string_view text, DecimalForm& form) {
  if (text.empty() || jsonNumberLength(text) != text.size()) return false;
  size_t i = 0;
  form = {};
  if (text[i] == '-') {
    form.negative = true;
    ++i;
  }
  int64_t point = 0;
  bool inFraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      inFraction = true;
      continue;
    }
    if (form.digits.empty() && text[i] == '0') {
      if (inFraction) --point;  // a leading zero after the point shifts the value down
      continue;
    }
    form.digits += text[i];
    if (!inFraction) ++point;
  }
  // Exponents are clamped far beyond any double's range, which keeps the sum from overflowing
  // without changing whether the value can equal a double.
  int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negativeExponent = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  while (!form.digits.empty() && form.digits.back() == '0') form.digits.pop_back();
  if (form.digits.empty()) {
    form.digits = "0";
    form.point = 1;
  } else {
    form.point = point + exponent;
  }
  return true;
}

// The digits laid out without exponent: 0.000ddd, ddd000 or dd.dd.
void appendPlainDecimal(std::string& out, const DecimalForm& form) {
  if (form.negative) out += '-';
  const std::string& digits = form.digits;
  if (form.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-form.point), '0');
    out += digits;
    return;
  }
  auto point = static_cast<size_t>(form.point);
  if (point >= digits.size()) {
    out += digits;
    out.append(point - digits.size(), '0');
    return;
  }
  out.append(digits, 0, point);
  out += '.';
  out.append(digits, point);
}

// d.ddde+XX. The exponent has at least two digits, except that `shortNegative` drops the
// padding of a negative exponent (1e-7), as JSON writers of the secret store's tools do.
void appendExponentDecimal(std::string& out, const DecimalForm& form, bool shortNegative) {
  if (form.negative) out += '-';
  out += form.digits[0];
  if (form.digits.size() > 1) {
    out += '.';
    out.append(form.digits, 1);
  }
  int64_t exponent = form.point - 1;
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
  if (magnitude.size() < 2 && !(shortNegative && exponent < 0)) out += '0';
  out += magnitude;
}

void appendJsonNumber(std::string& out, const JsonNumber& number) {
  // A number read from a reply goes back out as read unless its double says the same value:
  // 9007199254740993 or 1e400 survive a round trip, while 1.0 and 1e2 take the writer's form.
  DecimalForm fromText;
  if (!number.text.empty() && decimalOfText(number.text, fromText)) {
    if (!std::isfinite(number.value) || !(shortestDecimal(number.value) == fromText)) {
      out += number.text;
      return;
    }
  }
  // JSON has no form for infinities and NaN; null is the closest thing a reader accepts.
  if (!std::isfinite(number.value)) {
    out += "null";
    return;
  }
  double magnitude = std::fabs(number.value);
  DecimalForm form = shortestDecimal(number.value);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    appendPlainDecimal(out, form);
  } else {
    appendExponentDecimal(out, form, true);
  }
}

// ---- Writer --------------------------------------------------------------------------------

// Bytes that stand for themselves inside a written string: printable ASCII without the quote,
// the backslash and the HTML-sensitive < > &, which are escaped so that the text is safe to
// embed in a web page.
constexpr bool isPlainWrittenByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  reserveLarge(out, out.size() + s.size() + 16);
  out += '"';
  size_t spanStart = 0;
  size_t i = 0;
  auto flushSpan = [&] { out.append(s.data() + spanStart, i - spanStart); };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (isPlainWrittenByte(c)) {
      ++i;
      continue;
    }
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
  out += '"';
}

// Walks a value in text order and tells `visitor` what to lay out: scalars, the opening and
// closing of containers, and the start of each member (with its key in objects). Open
// containers wait on an explicit stack, so a value nested ten thousand levels deep is laid out
// without deep recursion.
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
    size_t memberDepth = open.size();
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

  void scalar(const JsonValue& value) { appendJsonScalar(out, value); }
  void open(bool isObject) { out += isObject ? '{' : '['; }
  void member(const std::string* key, size_t depth, bool first) {
    if (!first) out += ',';
    if (indented) {
      out += '\n';
      out.append(depth, '\t');
    }
    if (key != nullptr) {
      appendJsonString(out, *key);
      out += indented ? ": " : ":";
    }
  }
  void close(bool isObject, size_t depth, bool empty) {
    if (indented && !empty) {
      out += '\n';
      out.append(depth, '\t');
    }
    out += isObject ? '}' : ']';
  }
};

// ---- Reader --------------------------------------------------------------------------------

// The four hex digits of a \u escape at s[at]; -1 when they are not there.
int hex4At(std::string_view s, size_t at) {
  if (s.size() < at + 4) return -1;
  int code = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = s[k];
    int digit = -1;
    if (isDigit(c)) {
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
  Reader(const char* begin, const char* stop) : p(begin), end(stop) {}

  const char* p;
  const char* end;
  std::string* donor = nullptr;  // the text's own buffer, which one long string may take over
  std::string remainder;         // the text after that string, read from here on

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
        if (spanStart == 0 && i >= (1u << 20) && donor && end - (p + i + 1) < static_cast<ptrdiff_t>(i)) {
          remainder.assign(p + i + 1, end);
          size_t offset = static_cast<size_t>(p - donor->data());
          out = std::move(*donor);
          donor = nullptr;
          std::memmove(out.data(), out.data() + offset, i);
          out.resize(i);
          p = remainder.data();
          end = p + remainder.size();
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
    size_t length = jsonNumberLength(std::string_view(p, static_cast<size_t>(end - p)));
    if (length == 0) return false;
    JsonNumber number;
    number.text.assign(p, length);
    if (std::from_chars(p, p + length, number.value).ec == std::errc::result_out_of_range) {
      // Beyond the double range: the text is what matters when it is written back; the double
      // only records the direction of the overflow or underflow.
      DecimalForm form;
      decimalOfText(number.text, form);
      double magnitude = form.point > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      number.value = form.negative ? -magnitude : magnitude;
    }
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

// ---- Plain text form -----------------------------------------------------------------------

void appendPlainNumber(std::string& out, const JsonNumber& number) {
  double value = number.value;
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    // A number read beyond the double range stands for null, as the reader of the secret
    // store's own tools makes it; one made infinite in the program prints as such.
    if (!number.text.empty()) {
      out += "<nil>";
    } else {
      out += value < 0 ? "-Inf" : "+Inf";
    }
    return;
  }
  DecimalForm form = shortestDecimal(value);
  int64_t exponent = form.point - 1;
  if (exponent < -4 || exponent >= 6) {
    appendExponentDecimal(out, form, false);
  } else {
    appendPlainDecimal(out, form);
  }
}

// Strings bare, null as <nil>, arrays as [a b], objects as map[k:v ...].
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

// ---- Destruction ---------------------------------------------------------------------------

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

namespace {

// Whether a string is written as itself between quotes, with nothing escaped.
bool writtenVerbatim(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

}  // namespace

std::string writeJson(JsonObject&& object) {
  // The largest string value, when it is large and needs no escaping (a file's base64 text), is
  // not copied: its buffer becomes the output, with the text around it moved into place.
  constexpr size_t kLarge = 1u << 20;
  auto largest = object.end();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it->second.isString() && it->second.string()->size() >= kLarge &&
        (largest == object.end() || it->second.string()->size() > largest->second.string()->size()))
      largest = it;
  if (largest == object.end() || !writtenVerbatim(*largest->second.string()))
    return writeJson(std::as_const(object));

  std::string value = std::move(*largest->second.string());
  const std::string placeholder = "\"secrex:large-value\"";
  *largest->second.string() = placeholder.substr(1, placeholder.size() - 2);
  std::string frame = writeJson(std::as_const(object));
  size_t at = frame.find(placeholder);
  bool unique = at != std::string::npos && frame.find(placeholder, at + 1) == std::string::npos;
  size_t needed = frame.size() - placeholder.size() + value.size() + 2;
  if (!unique || value.capacity() < needed) {
    *largest->second.string() = std::move(value);
    return writeJson(std::as_const(object));
  }
  value.insert(0, std::string_view(frame).substr(0, at + 1));
  value.append(std::string_view(frame).substr(at + placeholder.size() - 1));
  return value;
}

std::string writeJsonCompact(const JsonObject& object) {
  std::string out;
  JsonLayout layout{out, false};
  walkJson(nullptr, &object, layout);
  return out;
}

JsonObject readOwnedJsonObject(std::string&& text) {
  std::string owned = std::move(text);
  Reader reader{owned.data(), owned.data() + owned.size()};
  reader.donor = &owned;
  reader.skipSpace();
  if (reader.p == reader.end || *reader.p != '{') return {};
  JsonValue value;
  if (!reader.readValue(value)) return {};
  return std::move(*value.object());
}

JsonObject readJsonObject(std::string_view text) {
  Reader reader{text.data(), text.data() + text.size()};
  reader.skipSpace();
  // Only an object is wanted, so anything else is given up on before it is parsed.
  if (reader.p == reader.end || *reader.p != '{') return {};
  JsonValue value;
  if (!reader.readValue(value)) return {};
  return std::move(*value.object());
}

std::string plainText(const JsonValue& value) {
  std::string out;
  PlainLayout layout{out};
  walkJson(&value, nullptr, layout);
  return out;
}

}  // namespace vault
