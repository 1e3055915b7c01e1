// Base64 encoding and decoding.
//
// Downloaded files reach the decoder as one string of tens of MiB, so it decodes in place, in the
// text's own buffer, and takes whole groups of four data characters at a time; only line breaks,
// padding and errors go through the character-by-character path.
#include "vault/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vault {
namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// What a text character means to the decoder: its six bits (0-63), or one of these. All of
// them are 64 or more, so one test on four characters ORed together finds any of them.
constexpr uint8_t kPadding = 64;
constexpr uint8_t kLineBreak = 65;
constexpr uint8_t kInvalid = 255;

constexpr std::array<uint8_t, 256> decodingTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kStandardAlphabet[i])] = i;
  table['='] = kPadding;
  table['\r'] = kLineBreak;
  table['\n'] = kLineBreak;
  return table;
}
constexpr std::array<uint8_t, 256> kDecoding = decodingTable();

// Writes the text of `n` bytes at `in` to `out`, padding included. Each group of three bytes is
// read before its four characters are written, so `out` may lie over `in` as long as it starts
// far enough ahead that no character lands on a byte not yet read (see encodeBase64InPlace).
void encodeInto(const unsigned char* in, size_t n, char* out, const char* alphabet) {
  size_t whole = n / 3 * 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = alphabet[(v >> 6) & 63];
    out[3] = alphabet[v & 63];
    out += 4;
  }
  size_t rest = n - whole;
  if (rest > 0) {
    uint32_t v = uint32_t{in[whole]} << 16 | (rest == 2 ? uint32_t{in[whole + 1]} << 8 : 0);
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
}

std::string encodeWith(std::string_view bytes, const char* alphabet) {
  std::string out(base64Length(bytes.size()), '\0');
  encodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data(), alphabet);
  return out;
}

// Where the decoder stands: inside the data, between the two "=" of a group that holds one
// byte, or after the padding, where only line breaks may follow.
enum class Stage { Data, SecondPadding, AfterPadding };

Base64Decoded failedAt(size_t offset) {
  return {std::string(), Base64Error{offset}};
}

}  // namespace

std::string Base64Error::text() const {
  return "illegal base64 data at input byte " + std::to_string(offset);
}

std::string encodeBase64(std::string_view bytes) {
  return encodeWith(bytes, kStandardAlphabet);
}

std::string encodeBase64Url(std::string_view bytes) {
  return encodeWith(bytes, kUrlAlphabet);
}

std::string encodeBase64InPlace(std::string buffer) {
  // The bytes move to the end of the text's length, d = length - n characters in, and are encoded
  // from there to the front. Group j is read at d + 3j and written at 4j; d is at least the
  // number of whole groups, so 4j + 4 <= d + 3j + 3 for every one of them: no character lands on
  // a byte that is still to be read.
  size_t n = buffer.size();
  size_t length = base64Length(n);
  buffer.resize(length);
  char* start = buffer.data();
  std::memmove(start + (length - n), start, n);
  encodeInto(reinterpret_cast<const unsigned char*>(start + (length - n)), n, start, kStandardAlphabet);
  return buffer;
}

Base64Decoded decodeBase64(std::string text) {
  // The bytes are written over the text as it is read: four characters give at most three bytes,
  // so the write position never passes the read position.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  char* const start = text.data();
  char* o = start;
  const size_t n = text.size();

  Stage stage = Stage::Data;
  uint32_t group = 0;  // the sextets of the group being read, newest in the low bits
  int held = 0;        // how many sextets `group` holds
  size_t i = 0;
  while (i < n) {
    if (held == 0 && stage == Stage::Data) {
      for (; i + 4 <= n; i += 4) {
        uint32_t a = kDecoding[s[i]], b = kDecoding[s[i + 1]], c = kDecoding[s[i + 2]],
                 d = kDecoding[s[i + 3]];
        if ((a | b | c | d) >= 64) break;
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
        o += 3;
      }
      if (i == n) break;
    }

    uint8_t v = kDecoding[s[i]];
    if (v == kLineBreak) {
      ++i;
      continue;
    }
    if (v == kInvalid || stage == Stage::AfterPadding) return failedAt(i);
    if (v == kPadding) {
      if (stage == Stage::SecondPadding) {
        stage = Stage::AfterPadding;
      } else if (held == 2) {
        *o++ = static_cast<char>(group >> 4);
        stage = Stage::SecondPadding;
      } else if (held == 3) {
        *o++ = static_cast<char>(group >> 10);
        *o++ = static_cast<char>(group >> 2);
        stage = Stage::AfterPadding;
      } else {
        return failedAt(i);  // padding where a group needs at least two data characters
      }
      ++i;
      continue;
    }
    if (stage == Stage::SecondPadding) return failedAt(i);
    group = group << 6 | v;
    if (++held == 4) {
      o[0] = static_cast<char>(group >> 16);
      o[1] = static_cast<char>(group >> 8);
      o[2] = static_cast<char>(group);
      o += 3;
      group = 0;
      held = 0;
    }
    ++i;
  }
  // The text ended inside a group, or between its two "=".
  if (stage == Stage::SecondPadding || (stage == Stage::Data && held != 0)) return failedAt(n);
  text.resize(static_cast<size_t>(o - start));
  return {std::move(text), std::nullopt};
}

}  // namespace vault
