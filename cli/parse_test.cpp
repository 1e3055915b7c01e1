/*
 * Tests parseFlags against one fixed flag set. The cases cover where a "--" falls among positional
 * words, how values reach flags from "=", from the rest of a shorthand group or from the next
 * word, and the exact message for the first bad flag. Each case builds a new Flags, because
 * parsing writes values into the flags themselves and a value left from one case would show in the
 * next.
 */
#include "cli/parse.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// A command's effective set as the parser sees it: a boolean with a shorthand, strings with and
// without one.
struct Flags {
  FlagSet set;
  std::vector<Flag*> all;
  Flags() {
    set.addBool("shell", "s", false, "");
    set.addString("addr", "a", "http://127.0.0.1:8200", "");
    set.addString("token", "t", "", "");
    set.addString("output", "", "./docs", "");
    for (const auto& flag : set.all()) all.push_back(flag.get());
  }
  // Reads the current value by long name; every name the tests ask for is defined in the
  // constructor.
  std::string value(const std::string& name) const { return flagNamed(all, name)->value; }
};

// Where the "--" stood among the positional words: a command that runs another program takes
// the words after it as that program's, flags included.
TEST(ParseFlags, CountsThePositionalWordsBeforeTheDashes) {
  struct Case {
    std::vector<std::string> words;
    std::size_t beforeDashes;
    std::string shell;  // a flag after the dashes is a word, not the flag
  };
  // beforeDashes counts only positional words, so "-a h -- -s" gives 0, because h is the value of
  // -a.
  const Case cases[] = {
      {{"--", "env"}, 0, "false"},
      {{"a", "b", "--", "env", "--", "-s"}, 2, "false"},
      {{"a", "-s", "b", "--"}, 2, "true"},
      {{"-a", "h", "--", "-s"}, 0, "false"},
  };
  for (const Case& c : cases) {
    Flags flags;
    ParsedLine line;
    EXPECT_EQ(parseFlags(flags.all, c.words, line), std::nullopt);
    EXPECT_TRUE(line.endedByDashes);
    EXPECT_EQ(line.beforeDashes, c.beforeDashes) << testing::PrintToString(c.words);
    EXPECT_EQ(flags.value("shell"), c.shell) << testing::PrintToString(c.words);
  }
}

TEST(ParseFlags, SplitsFlagsFromPositionalArguments) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> positional;
    std::string shell, addr, token;
    bool endedByDashes = false;
  };
  const std::string addr = "http://127.0.0.1:8200";
  // Later cases check that the last of repeated flags wins ("-a 1 -a 2"), that an empty word and a
  // lone "-" stay positional, and that "--token" takes an empty next word as its value.
  const Case cases[] = {
      {{"x"}, {"x"}, "false", addr, ""},
      {{"-s", "x"}, {"x"}, "true", addr, ""},
      {{"--shell=false", "x"}, {"x"}, "false", addr, ""},
      {{"-s=0"}, {}, "false", addr, ""},
      {{"--addr", "h", "x"}, {"x"}, "false", "h", ""},
      {{"--addr=h=1"}, {}, "false", "h=1", ""},
      {{"-ah"}, {}, "false", "h", ""},
      {{"-a=h"}, {}, "false", "h", ""},
      {{"-sa", "h"}, {}, "true", "h", ""},
      {{"-st", "tok", "x"}, {"x"}, "true", addr, "tok"},
      {{"-a", "1", "-a", "2"}, {}, "false", "2", ""},
      {{"-", "x"}, {"-", "x"}, "false", addr, ""},
      {{""}, {""}, "false", addr, ""},
      {{"--token", ""}, {}, "false", addr, ""},
      {{"x", "--", "-s", "--addr"}, {"x", "-s", "--addr"}, "false", addr, "", true},
      {{"--addr", "--"}, {}, "false", "--", ""},
  };
  for (const Case& c : cases) {
    Flags flags;
    ParsedLine line;
    EXPECT_EQ(parseFlags(flags.all, c.words, line), std::nullopt) << c.words.size();
    EXPECT_EQ(line.positional, c.positional);
    EXPECT_EQ(flags.value("shell"), c.shell);
    EXPECT_EQ(flags.value("addr"), c.addr);
    EXPECT_EQ(flags.value("token"), c.token);
    EXPECT_EQ(line.endedByDashes, c.endedByDashes);
  }
}

TEST(ParseFlags, ReportsTheFirstBadFlag) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // Only the first bad flag is reported, so "--also" after "--bogus=1" is never reached. In the
  // shorthand message, the quoted character is the byte's value written as a character, while the
  // text after "in -" keeps the raw byte.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1", "--also"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-sx"}, "unknown shorthand flag: 'x' in -x"},
      {{"---shell"}, "bad flag syntax: ---shell"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--addr"}, "flag needs an argument: --addr"},
      {{"-a"}, "flag needs an argument: 'a' in -a"},
      {{"-sa"}, "flag needs an argument: 'a' in -a"},
      {{"--shell=maybe"},
       "invalid argument \"maybe\" for \"-s, --shell\" flag: parseBool: parsing \"maybe\": invalid syntax"},
      {{"-\xff"}, "unknown shorthand flag: '\xc3\xbf' in -\xff"},
  };
  for (const Case& c : cases) {
    Flags flags;
    ParsedLine line;
    Result error = parseFlags(flags.all, c.words, line);
    // ASSERT stops this case before error is dereferenced when no error came back.
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(error->message, c.message);
  }
}

}  // namespace
}  // namespace cli
