// The fish form: backslashes doubled, and quotes written as the posix form writes them.
#include <gtest/gtest.h>

#include "shell/forms.h"
#include "shell/forms_test_support.h"

namespace shell {
namespace {

using namespace std::string_literals;

TEST(FishLine, BackslashesAreDoubledAndQuotesStandOutsideTheQuotes) {
  expectLines(
      ShellForm::fish,
      {
          {"plain", "hello world", "set -gx K 'hello world'\n"},
          {"empty", "", "set -gx K ''\n"},
          // Closed quotes around an escaped one, as in the posix form: never \' inside them.
          {"single quote", "it's", "set -gx K 'it'\\''s'\n"},
          {"backslash", "back\\slash", "set -gx K 'back\\\\slash'\n"},
          {"escaped quote's text", "\\'", "set -gx K '\\\\'\\'''\n"},
          {"quotes only", "''", "set -gx K ''\\'''\\'''\n"},
          {"escape-like text stays literal", "\\n \\x41", "set -gx K '\\\\n \\\\x41'\n"},
          {"line breaks and controls as they are", "a\nb\r\tc\x01\x7f", "set -gx K 'a\nb\r\tc\x01\x7f'\n"},
          {"shell syntax", "$HOME (id) $(id) `id` \" ; # { } *",
           "set -gx K '$HOME (id) $(id) `id` \" ; # { } *'\n"},
          {"bytes outside ASCII", "caf\xC3\xA9 \xff", "set -gx K 'caf\xC3\xA9 \xff'\n"},
          {"NUL byte", "a\0b"s, "", kNul},
      });
}

}  // namespace
}  // namespace shell
