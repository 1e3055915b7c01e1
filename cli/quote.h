// Quoting of texts in messages and help: the double-quoted form with backslash escapes that the
// layer uses for defaults and for words in error messages, and its single-character and
// back-quoted variants.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// One decoded character: `rune` is the code point, or -1 for a byte that does not start a valid
// UTF-8 sequence (then `size` is 1).
struct DecodedRune {
  int rune;
  std::size_t size;
};
DecodedRune decodeRune(std::string_view text, std::size_t pos);
void appendRune(std::string& out, int rune);

// Whether a code point is shown as itself in quoted text (letters, marks, numbers, punctuation,
// symbols and the ASCII space); other characters are escaped.
bool isPrintable(int rune);

// "text" with \" \\ \a \b \f \n \r \t \v, \xHH for other controls, DEL and invalid bytes, and
// \uHHHH / \UHHHHHHHH for other non-printable characters.
std::string quote(std::string_view text);
// A single character between single quotes; the single quote gets the backslash.
std::string quoteChar(unsigned char c);
// `text` between back quotes when it can stand there, else quote(text).
std::string backquoteOrQuote(std::string_view text);

// How much of a text from the server escapedText shows, in bytes of the text.
constexpr std::size_t kShownTextBytes = 4096;

// Text that came from the server (an error body, its "errors"), made safe to print: what
// quote() escapes is escaped the same way, except line feeds and tabs, which the server's
// multi-line errors are laid out with, and quotes and backslashes, which need no escaping
// outside quotes. Nothing the server sends can then move the cursor, recolour the terminal, set
// its title or start a line of its own. Beyond kShownTextBytes the text is cut (never inside a
// character) and a note says how many bytes were left out: "... (61440 more bytes)".
std::string escapedText(std::string_view text);

}  // namespace cli
