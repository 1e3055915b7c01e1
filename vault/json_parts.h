// What the JSON source files share, beside the public vault/json.h: number forms
// (json_number.cpp), the string forms of the reader and the writer (json_read.cpp,
// json_write.cpp), and the reader's checks of a value it does not build. Only the JSON code and
// vault/large_body.cpp include this.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cli/quote.h"
#include "vault/json.h"

namespace vault {

// Deeper documents are refused as malformed, as the secret store's own tools do. Reading,
// writing and destroying need no call stack per level, but a copy of a decoded value recurses,
// and this limit is what keeps that recursion bounded.
constexpr std::size_t kMaxNesting = 10000;

// ---- Many bytes at a time -----------------------------------------------------------------
// Strings of hundreds of MiB are scanned for the few bytes that need attention. These find the
// first such byte sixteen bytes at a time with SSE2 (every x86-64 has it), else eight at a time
// in a 64-bit word, and go byte by byte only where one is.

#if !defined(__SSE2__)
inline std::uint64_t eightBytesAt(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Non-zero when a byte of `word` equals `c`.
constexpr std::uint64_t anyByteEqual(std::uint64_t word, unsigned char c) {
  std::uint64_t x = word ^ (kEveryByte * c);
  return (x - kEveryByte) & ~x & kHighBits;
}
#endif

// Which bytes firstSpecialByte stops at, looked up one at a time in the last few bytes of a text
// (and in the whole of a short one, such as most keys and values).
template <char... alsoSpecial>
constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> special{};
  for (unsigned c = 0; c < 256; ++c)
    special[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' ||
                 ((c == static_cast<unsigned char>(alsoSpecial)) || ...);
  return special;
}();

// The position of the first byte in text[at, end) that is a control character, at or above 0x80,
// a quote, a backslash, or one of `alsoSpecial`; else `end`.
template <char... alsoSpecial>
std::size_t firstSpecialByte(std::string_view text, std::size_t at, std::size_t end) {
#if defined(__SSE2__)
  while (at + 16 <= end) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // Compared as signed bytes, those from 0x80 on are below 0x20 too.
    __m128i special = _mm_or_si128(
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    ((special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(alsoSpecial)))), ...);
    if (int mask = _mm_movemask_epi8(special))
      return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    at += 16;
  }
#else
  while (at + 8 <= end) {
    std::uint64_t word = eightBytesAt(text.data() + at);
    if (((word & kHighBits) | ((word - kEveryByte * 0x20) & ~word & kHighBits) | anyByteEqual(word, '"') |
         anyByteEqual(word, '\\') | (anyByteEqual(word, alsoSpecial) | ... | 0)) != 0)
      break;
    at += 8;
  }
#endif
  while (at < end && !kSpecialBytes<alsoSpecial...>[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

// The position of the first byte in text[at, end) that a string literal does not simply carry
// through: a control character, a byte from 0x80 on, a quote or a backslash; else `end`.
inline std::size_t plainInLiteralUpTo(std::string_view text, std::size_t at, std::size_t end) {
  return firstSpecialByte<>(text, at, end);
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when s[i] does not start one.
// Overlong forms, encoded surrogates, code points above U+10FFFF and truncated sequences are
// invalid; the caller then treats the single byte s[i] as bad and goes on with the next one, so
// one broken sequence turns into one replacement per byte.
inline std::size_t validUtf8Length(std::string_view s, std::size_t i) {
  cli::DecodedRune r = cli::decodeRune(s, i);
  return r.rune < 0 ? 0 : r.size;
}

// ---- Numbers (json_number.cpp) -------------------------------------------------------------

// Reads the JSON number at the start of `text` (strict grammar: no leading zeros, no bare point,
// no plus sign) into `number`, keeping its text. Returns its length, or 0 when `text` does not
// start with a number.
std::size_t readJsonNumber(std::string_view text, JsonNumber& number);
// The writer's form: the shortest text that reads back to the double, or the text it was read
// from when the double does not hold that value; null for infinities and NaN.
void appendJsonNumber(std::string& out, const JsonNumber& number);
// The plain text form: decimals for exponents from -4 to 5, else d.ddde+XX with at least two
// exponent digits; <nil> for a number read beyond the double range.
void appendPlainNumber(std::string& out, const JsonNumber& number);

// ---- Writer (json_write.cpp) ---------------------------------------------------------------

// Bytes that stand for themselves inside a written string: printable ASCII without the quote,
// the backslash and the HTML-sensitive < > &, which are escaped so that the text is safe to
// embed in a web page.
constexpr bool isPlainWrittenByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// Whether a string is written as itself between quotes, with nothing escaped.
bool writtenVerbatim(std::string_view text);

// The position of the first byte in text[at, end) that is not plain in a written string, or `end`.
inline std::size_t plainWrittenUpTo(std::string_view text, std::size_t at, std::size_t end) {
  return firstSpecialByte<'<', '>', '&'>(text, at, end);
}

// Appends `text` as the writer lays out strings, without the quotes. A string may be written
// in pieces with it, as long as no piece ends inside a character.
void appendWrittenText(std::string& out, std::string_view text);

// The writer's indented form of `value`, as it stands `depth` levels deep in the text.
void appendJsonValue(std::string& out, const JsonValue& value, std::size_t depth);

// ---- Reader (json_read.cpp) ----------------------------------------------------------------

// The decoded bytes of a string literal in the text, as the reader makes them, a piece at a time.
// A piece is either a run of bytes that stand for themselves (text without escapes and valid
// UTF-8), of at most kDecodedPieceSize bytes, or the bytes of one escape or of the replacement
// of one invalid byte. Pieces end on character boundaries, so each may be written on its own.
constexpr std::size_t kDecodedPieceSize = std::size_t{16} << 10;
class JsonStringDecoder {
 public:
  enum class Step { Piece, End, Malformed };

  // `at` is the position just after the literal's opening quote in `text`, or where another
  // decoder of the same literal stood.
  JsonStringDecoder(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  // The next piece (which may point into this decoder), End after the closing quote, or
  // Malformed (a raw control character, a bad escape, no closing quote).
  Step next(std::string_view& piece);
  // Where the decoder stands in the text: after the closing quote once it has returned End.
  std::size_t position() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_;
  char decoded_[4] = {};
};

// The position after the value that starts at text[at] (blanks before it skipped), when the
// reader would accept it with `openAround` containers already open around it; npos when not.
std::size_t skipJsonValue(std::string_view text, std::size_t at, std::size_t openAround);

// The position after the string literal whose opening quote is at text[at], when the reader
// accepts it; npos when not.
std::size_t skipJsonString(std::string_view text, std::size_t at);

// Reads the whole of `text` as one value (blanks around it allowed); false when it is not one.
bool readJsonValue(std::string_view text, JsonValue& value);

// The length of the JSON number at the start of `text` (json_number.cpp), 0 when there is none.
std::size_t jsonNumberLength(std::string_view text);

// Whether c is one of the blanks the reader skips between tokens.
constexpr bool isJsonBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace vault
