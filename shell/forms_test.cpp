// Choosing a form by its name, and a key's line made from its value's pieces as from the whole value.
#include "shell/forms.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/quote.h"

namespace shell {
namespace {

using namespace std::string_literals;

TEST(ShellForm, NamedInAnyLetterCaseAndEmptyIsBash) {
  const std::pair<const char*, ShellForm> known[] = {{"", ShellForm::bash},
                                                     {"bash", ShellForm::bash},
                                                     {"Bash", ShellForm::bash},
                                                     {"posix", ShellForm::posix},
                                                     {"POSIX", ShellForm::posix},
                                                     {"fish", ShellForm::fish},
                                                     {"FISH", ShellForm::fish},
                                                     {"dotenv", ShellForm::dotenv},
                                                     {"DotEnv", ShellForm::dotenv},
                                                     {"powershell", ShellForm::powershell},
                                                     {"PowerShell", ShellForm::powershell},
                                                     {"cmd", ShellForm::cmd},
                                                     {"CMD", ShellForm::cmd}};
  for (const auto& [name, form] : known) EXPECT_EQ(shellFormNamed(name), form) << name;
  // No aliases, no blanks, no near misses.
  for (std::string name : {"zsh"s, "zsh2"s, "sh"s, "dash"s, "ps"s, "pwsh"s, "cmd.exe"s, " bash"s, "bash "s,
                           "bash\n"s, "dot-env"s, ".env"s, "powershell7"s, "fis"s, "bash\0"s})
    EXPECT_EQ(shellFormNamed(name), std::nullopt) << name;
}

// ---- a line made from the value's pieces

constexpr ShellForm kForms[] = {ShellForm::bash,   ShellForm::posix,      ShellForm::fish,
                                ShellForm::dotenv, ShellForm::powershell, ShellForm::cmd};

// The pieces of `value`, cut after every `size` characters (never within one: pieces end on
// character boundaries).
std::vector<std::string> piecesOf(const std::string& value, std::size_t size) {
  std::vector<std::string> pieces;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t length = cli::decodeRune(value, i).size;
    if (characters++ % size == 0) pieces.emplace_back();
    pieces.back().append(value, i, length);
    i += length;
  }
  return pieces;
}

ValuePieces given(const std::vector<std::string>& pieces, int* walks = nullptr) {
  return [&pieces, walks](const std::function<bool(std::string_view)>& take) {
    if (walks) ++*walks;
    for (const std::string& piece : pieces)
      if (!take(piece)) return false;
    return true;
  };
}

// Every form makes the same line, or gives the same refusal, for a value given in pieces as for
// the whole value; the forms written as the value comes hand on their line after each piece.
TEST(AppendLine, PiecesMakeTheLineThatTheWholeValueMakes) {
  const std::string values[] = {"",
                                "plain",
                                "it's \"quoted\" \\ $x `id` %PATH%!",
                                "two\nlines\r\n",
                                "caf\xC3\xA9 \xE2\x80\x98q\xE2\x80\x99 \xF0\x9F\x98\x80",
                                "a\0b"s,
                                "#x'#y#",
                                "\xff\xfe not UTF-8"};
  for (ShellForm form : kForms) {
    const bool streamed = form != ShellForm::dotenv && form != ShellForm::cmd;
    for (const std::string& value : values) {
      for (std::size_t size : {1, 3, 1000}) {
        std::vector<std::string> pieces = piecesOf(value, size);
        std::string out = "before\n";
        int handedOn = 0;
        AppendedLine appended = appendLine(form, "K", given(pieces), out, [&] {
          ++handedOn;
          return true;
        });
        FormLine whole = formLine(form, "K", value);
        const std::string what = std::to_string(static_cast<int>(form)) + " " + cli::quote(value);
        EXPECT_EQ(out, "before\n" + whole.text) << what;
        EXPECT_EQ(appended.refusal, whole.refusal) << what;
        EXPECT_FALSE(appended.stopped) << what;
        EXPECT_EQ(handedOn, streamed && !whole.refusal ? static_cast<int>(pieces.size()) : 0) << what;
      }
    }
  }
}

// When handing on fails, the value's pieces are taken no further and the caller is told to stop.
TEST(AppendLine, StopsAtTheFirstPieceThatCannotBeHandedOn) {
  const std::vector<std::string> pieces = {"one", "two", "three"};
  for (ShellForm form : {ShellForm::bash, ShellForm::posix, ShellForm::fish, ShellForm::powershell}) {
    std::string out;
    int handedOn = 0;
    AppendedLine appended = appendLine(form, "K", given(pieces), out, [&] { return ++handedOn < 2; });
    EXPECT_TRUE(appended.stopped) << static_cast<int>(form);
    EXPECT_EQ(appended.refusal, nullptr) << static_cast<int>(form);
    EXPECT_EQ(handedOn, 2) << static_cast<int>(form);
    EXPECT_EQ(out.find("three"), std::string::npos) << out;
  }
}

// The dotenv and cmd forms take no more of a value than their longest line could hold: a longer
// one is refused as too long, whatever else it holds, and its pieces are walked once.
TEST(AppendLine, ShortFormsRefuseAValueLongerThanTheirLongestLine) {
  struct Case {
    ShellForm form;
    std::string value;
    std::string refusal;
  };
  const Case cases[] = {
      {ShellForm::dotenv, std::string(65530, 'v') + "\0\0\0\0\0\0\0"s, "a value too long for a .env line"},
      {ShellForm::dotenv, std::string(65536, '\''), "a value too long for a .env line"},
      {ShellForm::cmd, std::string(9000, '%'), "a value too long for a cmd line"},
      {ShellForm::cmd, std::string(8192, 'v'), "a value too long for a cmd line"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces = piecesOf(c.value, 4096);
    std::string out;
    int walks = 0;
    AppendedLine appended = appendLine(c.form, "K", given(pieces, &walks), out, [] { return true; });
    ASSERT_NE(appended.refusal, nullptr);
    EXPECT_TRUE(std::string(appended.refusal).starts_with(c.refusal)) << appended.refusal;
    EXPECT_EQ(out, "");
    EXPECT_EQ(walks, 1);
  }
}

}  // namespace
}  // namespace shell
