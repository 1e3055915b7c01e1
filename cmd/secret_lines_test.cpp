// Tests of the lines written for a whole secret: the walk over its members in each form, the
// warnings for the keys left out, values that are not strings, and large values given in pieces.
// The .env form is read back through the loader itself.
#include "cmd/secret_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "shell/forms_test_support.h"

namespace cmd {
namespace {

using shell::formLine;
using shell::ShellForm;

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

// A secret of the given members (bytes as they are: set, not read from JSON text).
vault::SecretText secretOf(const std::vector<std::pair<std::string, std::string>>& members) {
  vault::SecretText secret;
  for (const auto& [key, value] : members) secret.set(key, vault::JsonValue(value));
  return secret;
}

// All the values of up to four characters from the characters that the loader gives a meaning
// to, and a few thousand longer random ones with every byte: written as one .env file, each is
// read back exactly, or left out with a warning. The keys named A and export come first: a "$"
// left unescaped would take A's value, and the loader drops "export" from the start of names.
TEST(DotEnvLines, AFileOfHostileValuesReadsBackExactly) {
  const std::string alphabet = "\"'#$\\\n\r ({}:=A";
  std::vector<std::pair<std::string, std::string>> members = {
      {"A", "expanded"}, {"export", "e#x'p\"o#rt"}, {"exportA", "$A"}, {"export_", "\\$A"}};
  std::vector<std::string> values = shell::everyTextOf(alphabet, 4);
  std::mt19937 random(20240611);
  for (int i = 0; i < 5000; ++i) {
    std::string value;
    for (std::size_t n = 1 + random() % 60; n > 0; --n)
      value += random() % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(1 + random() % 255);
    values.push_back(value);
  }
  for (std::size_t i = 0; i < values.size(); ++i) members.emplace_back("V" + std::to_string(i), values[i]);

  std::string outText, errText;
  {
    cli::Output out(&outText), err(&errText);
    writeShellLines(secretOf(members), out, err, ShellForm::dotenv);
  }
  std::map<std::string, std::string> variables = shell::loaded(outText);
  std::size_t skipped = 0;
  for (const auto& [key, value] : members) {
    auto found = variables.find(key);
    if (found != variables.end()) {
      EXPECT_EQ(found->second, value) << key;
      continue;
    }
    ++skipped;
    EXPECT_NE(errText.find("Warning: skipping key \"" + key + "\": "), std::string::npos) << key;
    // Left out when no quotes hold it for every reader, or for the loader's comment rule: a
    // value without a quote is never cut at a "#", the quotes around it make the lone quotes
    // that keep every "#".
    if (shell::noDotEnvQuotesHold(value)) continue;
    EXPECT_NE(value.find('#'), std::string::npos) << key;
    EXPECT_NE(value.find_first_of("\"'"), std::string::npos) << key;
  }
  EXPECT_EQ(variables.size() + skipped, members.size());
  // Most values with both kinds of quotes, or a quote and a line break, fit in no quotes.
  EXPECT_LT(skipped, members.size() / 2);
}

// ---- whole secrets in each form

TEST(ShellLines, EachFormWarnsOfTheValuesItCannotHoldAndWritesTheRest) {
  const std::string secret =
      R"({"A":"it's","Z":"a\u0000b","H":"l1\n\"#x#y","P":"50%","n":42,"o":{"k":["a","it's"]},"path":"x"})";
  struct Case {
    ShellForm form;
    std::string out;
    std::vector<std::string> skipped;  // in key order: the key, its closing quote and the reason's start
  };
  const std::string nul = "a value holding a NUL byte, which no environment variable can hold";
  const std::string code = "a variable that decides what code runs";
  const Case cases[] = {
      {ShellForm::bash,
       "A=$'it\\x27s'; export A;\nH=$'l1\\n\\\"#x#y'; export H;\nP=$'50%'; export P;\nZ=$'a\\x00b'; export "
       "Z;\n"
       "n=$'42'; export n;\no=$'{\\\"k\\\":[\\\"a\\\",\\\"it\\x27s\\\"]}'; export o;\n",
       {"path\": " + code}},
      {ShellForm::posix,
       "A='it'\\''s'; export A\nH='l1\n\"#x#y'; export H\nP='50%'; export P\nn='42'; export n\n"
       "o='{\"k\":[\"a\",\"it'\\''s\"]}'; export o\n",
       {"Z\": " + nul, "path\": " + code}},
      {ShellForm::fish,
       "set -gx A 'it'\\''s'\nset -gx H 'l1\n\"#x#y'\nset -gx P '50%'\nset -gx n '42'\n"
       "set -gx o '{\"k\":[\"a\",\"it'\\''s\"]}'\n",
       {"Z\": " + nul, "path\": " + code}},
      {ShellForm::dotenv,
       "export A=\"it's\"\nexport P=\"50%\"\nexport n=\"42\"\n",
       {"H\": a value that no quoting of a .env line gives back exactly to every dotenv reader", "Z\": " + nul,
        "o\": a value that no quoting", "path\": " + code}},
      {ShellForm::powershell,
       "$Env:A = 'it''s'\n$Env:H = -join ('l1', [char]0x000a, '\"#x#y')\n$Env:P = '50%'\n$Env:n = '42'\n"
       "$Env:o = '{\"k\":[\"a\",\"it''s\"]}'\n",
       {"Z\": " + nul, "path\": " + code}},
      {ShellForm::cmd,
       "set \"A=it's\"\nset \"n=42\"\n",
       {"H\": a value that cmd would change", "P\": a value that cmd would change", "Z\": " + nul,
        "o\": a value that cmd would change", "path\": " + code}},
  };
  for (const Case& c : cases) {
    vault::SecretText text;
    ASSERT_TRUE(text.read(secret));
    std::string outText, errText;
    {
      cli::Output out(&outText), err(&errText);
      writeShellLines(text, out, err, c.form);
    }
    EXPECT_EQ(outText, c.out) << static_cast<int>(c.form);
    std::size_t at = 0;
    for (const std::string& skipped : c.skipped) {
      std::size_t found = errText.find("Warning: skipping key \"" + skipped, at);
      EXPECT_NE(found, std::string::npos) << static_cast<int>(c.form) << " " << skipped << "\n" << errText;
      at = found == std::string::npos ? at : found + 1;
    }
    EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), static_cast<long>(c.skipped.size()))
        << errText;
  }
}

// A value of many parts, decoded from escapes a piece at a time, comes out of the streamed forms
// as the same line that the whole value makes.
TEST(ShellLines, LargeValuesAreWrittenInPiecesAsTheWholeValueWouldBe) {
  std::string json = "\"", value;
  for (int i = 0; i < 20000; ++i) {
    json += "ab'\\n\\u2018\\ud83d\\ude00\\\\\\\"$x";
    value += "ab'\n\xE2\x80\x98\xF0\x9F\x98\x80\\\"$x";
  }
  json += "\"";
  for (ShellForm form : {ShellForm::bash, ShellForm::posix, ShellForm::fish, ShellForm::powershell}) {
    vault::SecretText text;
    ASSERT_TRUE(text.read("{\"BIG\":" + json + ",\"after\":\"1\"}"));
    std::string outText, errText;
    {
      cli::Output out(&outText), err(&errText);
      writeShellLines(text, out, err, form);
    }
    EXPECT_EQ(outText, formLine(form, "BIG", value).text + formLine(form, "after", "1").text)
        << static_cast<int>(form);
    EXPECT_EQ(errText, "");
  }
}

}  // namespace
}  // namespace cmd
