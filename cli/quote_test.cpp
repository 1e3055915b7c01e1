#include "cli/quote.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Quote, EscapesWhatCannotBeShown) {
  struct Case {
    std::string text;
    std::string quoted;
  };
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
  EXPECT_EQ(quoteChar(0xc3), "'\xc3\x83'");  // the byte stands for the character with its number

  EXPECT_EQ(backquoteOrQuote("foo bar"), "`foo bar`");
  EXPECT_EQ(backquoteOrQuote(""), "``");
  EXPECT_EQ(backquoteOrQuote("a\tb"), "`a\tb`");
  EXPECT_EQ(backquoteOrQuote("a`b"), R"("a`b")");
  EXPECT_EQ(backquoteOrQuote("a\nb"), R"("a\nb")");
  EXPECT_EQ(backquoteOrQuote("\x7f"), R"("\x7f")");
  EXPECT_EQ(backquoteOrQuote("\xef\xbb\xbfx"), R"("\ufeffx")");
  EXPECT_EQ(backquoteOrQuote("\xff"), R"("\xff")");
}

}  // namespace
}  // namespace cli
