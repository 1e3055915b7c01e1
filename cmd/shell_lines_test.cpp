// Tests of the shell form of secrets: how values are quoted inside $'...', which keys count as
// shell names, and the lines and warnings written for a whole secret.
#include "cmd/shell_lines.h"

#include <gtest/gtest.h>

namespace cmd {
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
    EXPECT_EQ(shellLine("V", vault::JsonValue(c.value)), "V=$'" + c.body + "'; export V;\n") << c.what;
}

TEST(ShellLine, ValuesThatAreNotStringsAreTheirCompactJson) {
  struct Case {
    vault::JsonValue value;
    std::string body;
  };
  const Case cases[] = {
      {vault::JsonValue(true), "true"},
      {vault::JsonValue(nullptr), "null"},
      {vault::JsonValue(vault::JsonNumber{1e21, "123456789012345678901"}), "123456789012345678901"},
      {vault::JsonValue(vault::JsonObject{{"k", vault::JsonArray{"a", "it's"}}}),
       "{\\\"k\\\":[\\\"a\\\",\\\"it\\x27s\\\"]}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shellLine("K", c.value), "K=$'" + c.body + "'; export K;\n") << c.body;
}

TEST(ShellName, OnlyAsciiLettersDigitsAndUnderscoresNotStartingWithADigit) {
  for (const char* name : {"A", "_", "_u", "ok_1", "DB_PASS", "a1"}) EXPECT_TRUE(isShellName(name)) << name;
  for (const char* name :
       {"", "1abc", "9", "a-b", "a b", "a.b", "x=1; touch pwned; y", "\xC3\xA9", "a\xC3\xA9"})
    EXPECT_FALSE(isShellName(name)) << name;
}

// The names a secret could use to make the shell that evals the lines run code of its choosing:
// by the shell's own lookups, prompts and startup files, or by the loader of every program
// started after.
TEST(CodeVariable, NamesThatDecideWhatCodeRunsAreToldApart) {
  for (const char* name : {"PATH",         "IFS",
                           "CDPATH",       "ENV",
                           "BASH_ENV",     "PROMPT_COMMAND",
                           "PS0",          "PS1",
                           "PS2",          "PS3",
                           "PS4",          "SHELLOPTS",
                           "BASHOPTS",     "GLOBIGNORE",
                           "FPATH",        "ZDOTDIR",
                           "BASH_FUNC_ls", "BASH_FUNC_",
                           "LD_PRELOAD",   "LD_LIBRARY_PATH",
                           "LD_",          "DYLD_INSERT_LIBRARIES",
                           "DYLD_",        "path",
                           "fpath",        "PROMPT",
                           "RPROMPT",      "BASH_LOADABLES_PATH",
                           "GCONV_PATH"})
    EXPECT_TRUE(isCodeVariable(name)) << name;
  // Near misses and ordinary names: only whole names and the three prefixes count.
  for (const char* name : {"DB_PASS", "Path", "PATH_", "MYPATH", "ps1", "PS5", "ENVIRONMENT", "IFS2", "LD",
                           "OLD_PRELOAD", "BASH_FUNC", "BASH", "HOME", "USER", "DYLD", "PROMPT_DIRTRIM"})
    EXPECT_FALSE(isCodeVariable(name)) << name;
}

// The lines and warnings written for a secret with the JSON text `secret`.
void writeLinesOf(const std::string& secretText, std::string& outText, std::string& errText) {
  vault::SecretText secret;
  ASSERT_TRUE(secret.read(secretText));
  cli::Output out(&outText), err(&errText);
  writeShellLines(secret, out, err);
}

TEST(ShellLines, CodeVariablesAreSkippedWithAWarningAndTheRestExported) {
  std::string outText, errText;
  writeLinesOf(R"({"PATH":"/tmp/evil:/usr/bin","PROMPT_COMMAND":"touch /tmp/pwned",)"
               R"("LD_PRELOAD":"/tmp/evil.so","BASH_FUNC_ls%%":"() { id; }","DB_PASS":"s3cret"})",
               outText, errText);
  EXPECT_EQ(outText, "DB_PASS=$'s3cret'; export DB_PASS;\n");
  EXPECT_EQ(errText,
            "Warning: skipping key \"BASH_FUNC_ls%%\": not a valid shell variable name\n"
            "Warning: skipping key \"LD_PRELOAD\": a variable that decides what code runs\n"
            "Warning: skipping key \"PATH\": a variable that decides what code runs\n"
            "Warning: skipping key \"PROMPT_COMMAND\": a variable that decides what code runs\n");
}

TEST(ShellLines, OneLinePerKeyInKeyOrderAndAWarningPerSkippedKey) {
  std::string outText, errText;
  writeLinesOf(R"({"b":"2","1abc":"v","A":"it's","a-b":"v","n":42,"":"v"})", outText, errText);
  EXPECT_EQ(outText,
            "A=$'it\\x27s'; export A;\n"
            "b=$'2'; export b;\n"
            "n=$'42'; export n;\n");
  EXPECT_EQ(errText,
            "Warning: skipping key \"\": not a valid shell variable name\n"
            "Warning: skipping key \"1abc\": not a valid shell variable name\n"
            "Warning: skipping key \"a-b\": not a valid shell variable name\n");
}

}  // namespace
}  // namespace cmd
