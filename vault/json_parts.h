// What the JSON source files share, beside the public vault/json.h: number forms
// (json_number.cpp), the string form of the writer (json_write.cpp), and the reader's entry point
// (json_read.cpp). Only the JSON code and vault/large_body.cpp include this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/quote.h"
#include "vault/json.h"

namespace vault {

class LargeStringTakeover;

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

// ---- Reader (json_read.cpp) ----------------------------------------------------------------

// readJsonObject, offering each long string to `takeover` (when not null) before copying it.
JsonObject readJsonObjectFrom(std::string_view text, LargeStringTakeover* takeover);

}  // namespace vault
