/*
 * Implements UTF-8 decoding and encoding, the printability test, and the quoting and escaping of
 * texts for messages. Each quoting function walks its text with decodeRune and passes every
 * character to appendEscaped, which chooses between the raw bytes, a backslash escape and a hex
 * escape. quote, quoteChar and escapedText differ in the quote mark and in which characters they
 * let through unescaped.
 */
#include "cli/quote.h"

#include <algorithm>

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned value, int digits) {
  // Emits the given number of hex digits from the high one down; e.g. 0x1b with 2 digits gives "1"
  // at shift 4 and "b" at shift 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

// Appends one character in escaped form, as used inside quoted text.
void appendEscaped(std::string& out, int rune, std::size_t size, std::string_view raw, char quoteMark) {
  if (rune < 0) {
    out += "\\x";
    appendHex(out, static_cast<unsigned char>(raw[0]), 2);
    return;
  }
  // This check comes before printability because the quote mark and the backslash are themselves
  // printable.
  if (rune == quoteMark || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (isPrintable(rune)) {
    // Copies the character's original bytes, using the size that came from the decoder.
    out.append(raw.substr(0, size));
    return;
  }
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  // Code points above 0xffff need eight digits, so e.g. 0xf0000 becomes \U000f0000.
  if (rune < 0x20 || rune == 0x7f) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

std::string quoteWith(std::string_view text, char quoteMark) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quoteMark;
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    appendEscaped(out, r.rune, r.size, text.substr(pos), quoteMark);
    pos += r.size;
  }
  out += quoteMark;
  return out;
}

}  // namespace

DecodedRune decodeRune(std::string_view text, std::size_t pos) {
  // pos must be inside text, since the first byte is read without a check.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  // A continuation byte must exist and have the form 10xxxxxx. A short or broken sequence falls
  // through to -1 with size 1, so each of its bytes is escaped on its own.
  auto cont = [&](std::size_t i) { return i < left && (byte(i) & 0xc0) == 0x80; };
  if (b0 >= 0xc2 && b0 <= 0xdf && cont(1)) return {((b0 & 0x1f) << 6) | (byte(1) & 0x3f), 2};
  if (b0 >= 0xe0 && b0 <= 0xef && cont(1) && cont(2)) {
    // Reject overlong forms (E0 80..9F) and UTF-16 surrogates (ED A0..BF).
    if ((b0 == 0xe0 && byte(1) < 0xa0) || (b0 == 0xed && byte(1) > 0x9f)) return {-1, 1};
    return {((b0 & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f), 3};
  }
  if (b0 >= 0xf0 && b0 <= 0xf4 && cont(1) && cont(2) && cont(3)) {
    // F0 followed by less than 0x90 is an overlong form, and F4 followed by more than 0x8f would
    // exceed 0x10ffff.
    if ((b0 == 0xf0 && byte(1) < 0x90) || (b0 == 0xf4 && byte(1) > 0x8f)) return {-1, 1};
    return {((b0 & 0x07) << 18) | ((byte(1) & 0x3f) << 12) | ((byte(2) & 0x3f) << 6) | (byte(3) & 0x3f), 4};
  }
  return {-1, 1};
}

void appendRune(std::string& out, int rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xc0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xe0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  }
}

bool isPrintable(int rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7f;
  // Not shown as themselves: C1 controls, format characters, separators and spaces other than
  // the ASCII space, private use and non-characters.
  if (rune < 0xa0 || rune == 0xa0 || rune == 0xad) return false;
  if (rune == 0x061c || rune == 0x180e || rune == 0x1680) return false;
  if (rune >= 0x2000 && rune <= 0x200f) return false;
  if (rune >= 0x2028 && rune <= 0x202f) return false;
  if (rune >= 0x205f && rune <= 0x206f) return false;
  if (rune == 0x3000 || rune == 0xfeff) return false;
  if (rune >= 0xd800 && rune <= 0xf8ff) return false;
  if (rune >= 0xfff9 && rune <= 0xfffb) return false;
  // Matches the last two code points of every plane; e.g. 0x1fffe & 0xfffe = 0xfffe.
  if ((rune & 0xfffe) == 0xfffe) return false;
  if (rune >= 0xe0000 && rune <= 0xe007f) return false;
  if (rune >= 0xf0000) return false;
  return rune <= 0x10ffff;
}

std::string quote(std::string_view text) {
  return quoteWith(text, '"');
}

std::string quoteChar(unsigned char c) {
  // A lone byte stands for the character with that number, as a rune would.
  std::string raw;
  // Encodes the byte's value as a code point, so a byte of 0x80 or more becomes two bytes that
  // appendEscaped can copy when the character is printable.
  appendRune(raw, c);
  std::string out = "'";
  appendEscaped(out, c, raw.size(), raw, '\'');
  out += '\'';
  return out;
}

std::string backquoteOrQuote(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (r.rune < 0 || r.rune == '`' || r.rune == 0x7f || r.rune == 0xfeff ||
        (r.rune < 0x20 && r.rune != '\t'))
      return quote(text);
    pos += r.size;
  }
  return "`" + std::string(text) + "`";
}

std::string escapedText(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kShownTextBytes) + 32);
  std::size_t pos = 0;
  while (pos < text.size()) {
    DecodedRune r = decodeRune(text, pos);
    // The limit counts source bytes, and a character that would cross it stops the loop whole. For
    // example, at pos 4095 a two-byte character would end at 4097, so it is left out.
    if (pos + r.size > kShownTextBytes) break;
    if (r.rune == '\n' || r.rune == '\t' || r.rune == '"' || r.rune == '\\')
      out += static_cast<char>(r.rune);
    else
      appendEscaped(out, r.rune, r.size, text.substr(pos), '"');
    pos += r.size;
  }
  // left counts the bytes not shown, including the character that did not fit.
  if (std::size_t left = text.size() - pos; left > 0)
    out += "... (" + std::to_string(left) + (left == 1 ? " more byte)" : " more bytes)");
  return out;
}

}  // namespace cli
