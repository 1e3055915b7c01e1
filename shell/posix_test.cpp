// The posix form: single quotes take every byte, and a quote of the value is closed around.
#include <gtest/gtest.h>

#include "shell/forms.h"
#include "shell/forms_test_support.h"

namespace shell {
namespace {

using namespace std::string_literals;

// Each quote of the value becomes '\'' while a backslash stays as it is, so the value '\'' (quote,
// backslash, quote, quote) gives K=''\''\'\'''\''' and "it's" gives K='it'\''s'.
TEST(PosixLine, SingleQuotesTakeEveryByteAndQuotesAreClosedAroundAnEscapedOne) {
  // Each case's line is made for key K and must match its text exactly; a case with empty text,
  // such as the NUL byte, instead needs a refusal that begins with the given reason.
  expectLines(ShellForm::posix,
              {
                  {"plain", "hello world", "K='hello world'; export K\n"},
                  {"empty", "", "K=''; export K\n"},
                  {"single quote", "it's", "K='it'\\''s'; export K\n"},
                  {"the escape's own text", "'\\''",
                   R"(K=''\''\'\'''\'''; export K)"
                   "\n"},
                  {"line breaks and controls as they are", "a\nb\r\tc\x01\x1b[31m\x7f",
                   "K='a\nb\r\tc\x01\x1b[31m\x7f'; export K\n"},
                  {"trailing line breaks", "x\n\n", "K='x\n\n'; export K\n"},
                  {"shell syntax", "$HOME `id` $(id) ${x} \\ \" ; # ! ~ *",
                   "K='$HOME `id` $(id) ${x} \\ \" ; # ! ~ *'; export K\n"},
                  {"bytes outside ASCII", "caf\xC3\xA9 \xff\xfe", "K='caf\xC3\xA9 \xff\xfe'; export K\n"},
                  {"NUL byte", "a\0b"s, "", kNul},
              });
}

}  // namespace
}  // namespace shell
