// The dotenv form: the quotes every reader gives back exactly, read back through secrex's own loader.
#include <gtest/gtest.h>

#include "shell/forms.h"
#include "shell/forms_test_support.h"

namespace shell {
namespace {

using namespace std::string_literals;

TEST(DotEnvLine, DoubleQuotesOrSingleQuotesAsEveryReaderGivesThemBack) {
  const std::string comment = "a value with \"#\" and quotes";
  const std::string noQuotes = "a value that no quoting of a .env line gives back exactly";
  const std::string notUtf8 = "a value that is not UTF-8 text";
  std::string longest(65524, 'v');  // export K="...": 65535 bytes
  expectLines(ShellForm::dotenv,
              {
                  {"plain", "hello world", "export K=\"hello world\"\n"},
                  {"empty", "", "export K=\"\"\n"},
                  {"single quote", "it's", "export K=\"it's\"\n"},
                  {"line breaks as escapes in double quotes", "l1\nl2\r\n", "export K=\"l1\\nl2\\r\\n\"\n"},
                  {"what double quotes cannot hold in single quotes", "a\\b\"c$d`e`",
                   "export K='a\\b\"c$d`e`'\n"},
                  {"escape-like text in single quotes", "\\n\\r\\$\\\"", "export K='\\n\\r\\$\\\"'\n"},
                  {"expansions stay text", "$HOME $(id) `id` ${X $", "export K='$HOME $(id) `id` ${X $'\n"},
                  {"tabs, controls and characters outside ASCII as they are", "\t\x01\x7f\xC3\xA9\xE2\x80\xA8",
                   "export K=\"\t\x01\x7f\xC3\xA9\xE2\x80\xA8\"\n"},
                  {"spaces around", "  x  ", "export K=\"  x  \"\n"},
                  {"hash between its quotes", "a#b#c", "export K=\"a#b#c\"\n"},
                  {"hash after a quote", "it's # not a comment", "export K=\"it's # not a comment\"\n"},
                  // A double quote before the first "#" leaves no lone quote around it in double
                  // quotes; in single quotes there is one.
                  {"single quotes keep it", "x\"#y#z", "export K='x\"#y#z'\n"},
                  {"a comment the loader would cut", "#x'#y#", "", comment},
                  // What no quotes hold for every reader: single quotes cannot hold a quote or a
                  // line break, and python-dotenv unescapes \\ and expands ${...} in them.
                  {"both quotes", "it's \"x\"", "", noQuotes},
                  {"a quote and a back quote", "it's `id`", "", noQuotes},
                  {"a line break and a dollar", "l1\n$x", "", noQuotes},
                  {"a line break and a double quote", "l1\n\"#x#y", "", noQuotes},
                  {"a carriage return and a backslash", "\r\\", "", noQuotes},
                  {"two backslashes", "$\\\\", "", noQuotes},
                  {"a backslash at the end", "$\\", "", noQuotes},
                  {"an expansion python-dotenv makes", "${X}", "", noQuotes},
                  {"not UTF-8", "caf\xff", "", notUtf8},
                  {"a UTF-16 surrogate", "\xED\xA0\x80", "", notUtf8},
                  {"NUL byte", "a\0b"s, "", kNul},
                  {"the longest line", longest, "export K=\"" + longest + "\"\n"},
                  {"one byte more", longest + "v", "", "a value too long for a .env line"},
                  {"one escape more", longest.substr(1) + "\n", "", "a value too long for a .env line"},
              });
}

// A shell that sources the dotenv lines (set -a; . ./secrets.env) finds no syntax between the
// quotes: in double quotes no " \ $ ` but the \n and \r that a shell keeps as text, in single
// quotes nothing that ends them.
TEST(DotEnvLine, NothingBetweenTheQuotesIsShellSyntax) {
  const std::string alphabet = "\"'\\$`#\n\r {}()a;|&";
  std::vector<std::string> values = everyTextOf(alphabet, 3);
  int written = 0;
  for (const std::string& value : values) {
    FormLine line = formLine(ShellForm::dotenv, "K", value);
    if (line.refusal) {
      EXPECT_TRUE(value.find('#') != std::string::npos || noDotEnvQuotesHold(value)) << cli::quote(value);
      continue;
    }
    ++written;
    ASSERT_TRUE(line.text.starts_with("export K=") && line.text.ends_with("\n")) << line.text;
    std::string quoted = line.text.substr(9, line.text.size() - 10);
    ASSERT_GE(quoted.size(), 2u) << line.text;
    const char quote = quoted.front();
    ASSERT_TRUE(quote == '"' || quote == '\'') << line.text;
    ASSERT_EQ(quoted.back(), quote) << line.text;
    std::string inside = quoted.substr(1, quoted.size() - 2);
    if (quote == '\'') {
      EXPECT_EQ(inside.find_first_of("'\n\r"), std::string::npos) << line.text;
      continue;
    }
    for (std::size_t i = 0; i < inside.size(); ++i) {
      if (inside[i] == '\\') {
        EXPECT_TRUE(i + 1 < inside.size() && (inside[i + 1] == 'n' || inside[i + 1] == 'r')) << line.text;
        ++i;
        continue;
      }
      EXPECT_EQ(std::string_view("\"$`\n\r").find(inside[i]), std::string_view::npos) << line.text;
    }
  }
  EXPECT_GT(written, 2000);
}

TEST(DotEnvLine, EveryByteInEveryPositionReadsBackOrTheKeyIsRefused) {
  int lines = 0;
  for (int b = 1; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    for (const std::string& value :
         {c, c + c, "a" + c + "b", "\"" + c + "#", "#" + c + "#'", "'#" + c + "#\"", "$" + c + "A", "\\" + c,
          c + "\\", " " + c + " ", "export " + c}) {
      FormLine line = formLine(ShellForm::dotenv, "K", value);
      if (line.refusal) {
        // Refused only for the loader's comment rule around a "#", or when no quotes hold the
        // value for every reader.
        EXPECT_TRUE(value.find('#') != std::string::npos || noDotEnvQuotesHold(value))
            << "refused without need: " << cli::quote(value);
        continue;
      }
      ++lines;
      std::map<std::string, std::string> expected{{"K", value}};
      EXPECT_EQ(loaded(line.text), expected) << line.text;
    }
  }
  // Bytes outside ASCII alone are no UTF-8, and are refused.
  EXPECT_GT(lines, 1000);
}

}  // namespace
}  // namespace shell
