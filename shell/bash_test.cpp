// The bash form: every byte quoted inside $'...' so that the shell gives it back.
#include <gtest/gtest.h>

#include "shell/forms.h"

namespace shell {
namespace {

using namespace std::string_literals;

struct QuoteCase {
  const char* what;
  std::string value;
  std::string body;  // what stands between $' and '
};

const QuoteCase kQuoteCases[] = {
    {"plain text", "hello world", "hello world"},
    {"empty", "", ""},
    {"single quote", "it's", "it\\x27s"},
    {"double quote", "say \"hi\"", "say \\\"hi\\\""},
    {"backslash", "back\\slash", "back\\\\slash"},
    {"escape-like text stays literal", "\\x27 \\n", "\\\\x27 \\\\n"},
    {"newline", "two\nlines", "two\\nlines"},
    {"named controls", "\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
    {"other controls", "\x01\x1b[31m\x1f", "\\x01\\x1b[31m\\x1f"},
    {"NUL byte", "a\0b"s, "a\\x00b"},
    {"DEL", "\x7f", "\\x7f"},
    {"UTF-8 as its bytes", "caf\xC3\xA9", "caf\\xc3\\xa9"},
    {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\\xf0\\x9f\\x98\\x80"},
    {"invalid UTF-8", "\xff\xfe \xc3", "\\xff\\xfe \\xc3"},
    // Inside $'...' the shell expands nothing, so these need no escape.
    {"shell syntax", "$HOME `id` $(id) ${x} !! ~ * ? ; | & < > # %",
     "$HOME `id` $(id) ${x} !! ~ * ? ; | & < > # %"},
};

TEST(ShellLine, QuotesEveryByteSoTheShellGivesItBack) {
  for (const QuoteCase& c : kQuoteCases)
    EXPECT_EQ(formLine(ShellForm::bash, "V", c.value).text, "V=$'" + c.body + "'; export V;\n") << c.what;
}

}  // namespace
}  // namespace shell
