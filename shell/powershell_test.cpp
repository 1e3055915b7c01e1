// The powershell form: printable ASCII in quotes, every other character as its UTF-16 code unit.
#include <gtest/gtest.h>

#include "shell/forms.h"
#include "shell/forms_test_support.h"

namespace shell {
namespace {

using namespace std::string_literals;

TEST(PowerShellLine, PrintableAsciiInQuotesAndEveryOtherCharacterAsItsCodeUnit) {
  expectLines(
      ShellForm::powershell,
      {
          {"plain", "hello world", "$Env:K = 'hello world'\n"},
          {"empty", "", "$Env:K = ''\n"},
          {"single quote doubled", "it's", "$Env:K = 'it''s'\n"},
          // Inside single quotes PowerShell expands and runs nothing.
          {"code in quotes stays text", "$(id) `id` \"x\" $HOME @{a=1} \\ ; #",
           "$Env:K = '$(id) `id` \"x\" $HOME @{a=1} \\ ; #'\n"},
          {"line break", "two\nlines", "$Env:K = -join ('two', [char]0x000a, 'lines')\n"},
          {"only line breaks", "\r\n", "$Env:K = -join ([char]0x000d, [char]0x000a)\n"},
          {"quote next to a line break", "it's\n", "$Env:K = -join ('it''s', [char]0x000a)\n"},
          {"controls and DEL", "\x01x\t\x7f",
           "$Env:K = -join ([char]0x0001, 'x', [char]0x0009, [char]0x007f)\n"},
          {"UTF-8", "caf\xC3\xA9!", "$Env:K = -join ('caf', [char]0x00e9, '!')\n"},
          // PowerShell reads all four as single quotes; they never stand in quotes here.
          {"typographic quotes",
           "\xE2\x80\x98"
           "a\xE2\x80\x99"
           "b\xE2\x80\x9A\xE2\x80\x9B'",
           "$Env:K = -join ([char]0x2018, 'a', [char]0x2019, 'b', [char]0x201a, [char]0x201b, '''')\n"},
          {"outside the BMP as two halves", "\xF0\x9F\x98\x80",
           "$Env:K = -join ([char]0xd83d, [char]0xde00)\n"},
          {"not UTF-8 as the JSON reader reads it", "a\xff", "$Env:K = -join ('a', [char]0xfffd)\n"},
          {"NUL byte", "a\0b"s, "", kNul},
      });
}

}  // namespace
}  // namespace shell
