/*
 * Tests the quoting functions case by case: quote's escapes for controls, invalid bytes and
 * non-printable code points; quoteChar and backquoteOrQuote; and escapedText, which lets layout
 * characters through and cuts the text at kShownTextBytes.
 */
#include "cli/quote.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Quote, EscapesWhatCannotBeShown) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // Invalid input is escaped byte by byte: a lone lead byte gives one \x escape, and an encoded
  // surrogate gives three.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\x85", R"("\u0085")"},                   // a C1 control
      {"\xe2\x80\x8b", R"("\u200b")"},               // a format character
      {"\xc2\xa0", R"("\u00a0")"},                   // a space other than the ASCII one
      {"\xef\xbb\xbf", R"("\ufeff")"},               // byte-order mark
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},       // private use
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // a symbol above U+FFFF
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},         // an encoded surrogate is invalid
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, SingleCharactersAndBackQuotes) {
  EXPECT_EQ(quoteChar('x'), "'x'");
  EXPECT_EQ(quoteChar('\''), R"('\'')");
  EXPECT_EQ(quoteChar('\n'), R"('\n')");
  // A byte of 0x80 or more is printed as the two-byte encoding of the code point with its value,
  // not as the raw byte.
  EXPECT_EQ(quoteChar(0xc3), "'\xc3\x83'");  // the byte stands for the character with its number

  EXPECT_EQ(backquoteOrQuote("foo bar"), "`foo bar`");
  // An empty text can stand between back quotes, and a tab keeps them. Other controls, a back
  // quote, DEL, a byte-order mark or an invalid byte switch to quote.
  EXPECT_EQ(backquoteOrQuote(""), "``");
  EXPECT_EQ(backquoteOrQuote("a\tb"), "`a\tb`");
  EXPECT_EQ(backquoteOrQuote("a`b"), R"("a`b")");
  EXPECT_EQ(backquoteOrQuote("a\nb"), R"("a\nb")");
  EXPECT_EQ(backquoteOrQuote("\x7f"), R"("\x7f")");
  EXPECT_EQ(backquoteOrQuote("\xef\xbb\xbfx"), R"("\ufeffx")");
  EXPECT_EQ(backquoteOrQuote("\xff"), R"("\xff")");
}

TEST(EscapedText, ShowsServerTextWithoutAnythingThatActsOnTheTerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::string a4096(kShownTextBytes, 'a');
  // The last cases measure the limit in input bytes. In the cut case, 4095 bytes plus a two-byte
  // character would end past 4096, so that character and the z, 3 bytes in all, are counted as
  // left.
  const Case cases[] = {
      {"plain", "permission denied", "permission denied"},
      {"quotes and backslashes as they are", R"(path "a\b" not found)", R"(path "a\b" not found)"},
      {"the server's multi-line layout", "1 error occurred:\n\t* bad\n\n", "1 error occurred:\n\t* bad\n\n"},
      {"colours", "\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"window title", "\x1b]0;owned\a", R"(\x1b]0;owned\a)"},
      {"a forged line over the real one", "x\rError: forged", R"(x\rError: forged)"},
      {"the other named escapes", "\b\f\v", R"(\b\f\v)"},
      {"other controls and DEL", std::string("\x00\x01\x7f", 3), R"(\x00\x01\x7f)"},
      {"invalid UTF-8", "\xff\xc3", R"(\xff\xc3)"},
      {"a C1 control (CSI)",
       "\xc2\x9b"
       "31m",
       R"(\u009b31m)"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "txt",
       R"(\u202etxt)"},
      {"private use above U+FFFF", "\xf3\xb0\x80\x80", R"(\U000f0000)"},
      {"printable UTF-8", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"exactly the limit", a4096, a4096},
      {"one byte over", a4096 + "b", a4096 + "... (1 more byte)"},
      {"64 KiB", std::string(65536, 'a'), a4096 + "... (61440 more bytes)"},
      {"the cut falls before a character, not inside it", a4096.substr(1) + "\xc3\xa9z",
       a4096.substr(1) + "... (3 more bytes)"},
      {"the limit counts the server's bytes, not the escapes", std::string(5000, '\x1b'),
       [] {
         // Each of the first 4096 escape bytes becomes the four characters \x1b; the remaining
         // 5000 - 4096 = 904 are counted in the note.
         std::string s;
         for (std::size_t i = 0; i < kShownTextBytes; ++i) s += "\\x1b";
         return s + "... (904 more bytes)";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(escapedText(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace cli
