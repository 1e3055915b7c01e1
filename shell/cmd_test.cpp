// The cmd form: only what set takes literally inside quotes, up to cmd's longest line.
#include <gtest/gtest.h>

#include "shell/forms.h"
#include "shell/forms_test_support.h"

namespace shell {
namespace {

using namespace std::string_literals;

TEST(CmdLine, OnlyWhatSetTakesLiterallyInsideQuotes) {
  const std::string changed = "a value that cmd would change";
  std::string longest(8183, 'v');  // set "K=...": 8191 characters
  expectLines(ShellForm::cmd,
              {
                  {"plain", "hello world", "set \"K=hello world\"\n"},
                  {"empty removes the variable", "", "set \"K=\"\n"},
                  // Inside the quotes cmd's operators and its escape are text.
                  {"operators", "it's ^ & | < > ( ) = ; , @ ~ $ ` \\ # ^",
                   "set \"K=it's ^ & | < > ( ) = ; , @ ~ $ ` \\ # ^\"\n"},
                  {"percent", "50%", "", changed},
                  {"percent variable", "%PATH%", "", changed},
                  {"exclamation mark", "hi!", "", changed},
                  {"double quote", "say \"x\" & calc", "", changed},
                  {"line feed", "a\nb", "", changed},
                  {"carriage return", "a\rb", "", changed},
                  {"tab", "a\tb", "", changed},
                  {"DEL", "\x7f", "", changed},
                  {"outside ASCII", "caf\xC3\xA9", "", changed},
                  {"NUL byte", "a\0b"s, "", kNul},
                  {"the longest line", longest, "set \"K=" + longest + "\"\n"},
                  {"one character more", longest + "v", "", "a value too long for a cmd line"},
              });
}

}  // namespace
}  // namespace shell
