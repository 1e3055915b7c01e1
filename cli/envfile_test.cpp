// Tests of the .env grammar (parseEnvFile) and of applying a file to the process environment.
#include "cli/envfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/environment.h"
#include "platform/random.h"

namespace cli {
namespace {

using namespace std::string_literals;
using Variables = std::map<std::string, std::string>;

// One row of the table-driven grammar test: `what` labels the row in failure output, `text` is
// given whole to parseEnvFile, and `expected` must equal the resulting map exactly, so a row also
// proves that no extra variable appears.
struct ParseCase {
  const char* what;
  std::string text;
  Variables expected;
};

// Rows whose text holds a NUL use the `s` literal so the string keeps the bytes after it. The
// limit rows work out as "K=" plus 65533 bytes, which is 65535 in all, and "K=" plus 65532 bytes
// plus CR, which is also 65535: the CR counts and the LF does not.
const ParseCase kParseCases[] = {
    // Lines that hold nothing.
    {"empty file", "", {}},
    {"blank and comment lines", "\n   \n\t \n# note\n \t# indented note\n", {}},
    {"last line without LF", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},

    // Comments and "#" in quotes.
    {"hash without space starts a comment", "KEY=a#b", {{"KEY", "a"}}},
    {"comment after value", "VAULT_ADDR=abc # note", {{"VAULT_ADDR", "abc"}}},
    {"hash inside double quotes", "KEY=\"a#b\"", {{"KEY", "a#b"}}},
    {"hash inside single quotes", "KEY='a#b'", {{"KEY", "a#b"}}},
    {"comment after closing quote", "KEY=\"a#b\" # note", {{"KEY", "a#b"}}},
    {"several hashes in quotes", "KEY=\"#a#b#\"#c", {{"KEY", "#a#b#"}}},
    {"lone quote in comment keeps comment", "KEY=abc # it's", {{"KEY", "abc # it's"}}},
    {"lone quote comment after quoted value keeps quotes", "KEY=\"abc\" # it's", {{"KEY", "\"abc\" # it's"}}},
    {"three quotes in a piece are no lone quote", "K=\"a\"b\"#c", {{"K", "a\"b"}}},
    {"an apostrophe in a quoted value retains the comment", "K=\"it's\" #c", {{"K", "\"it's\" #c"}}},
    {"dropped piece leaves a gap in the join", "K=\"a\"#x#it's", {{"K", "\"a\"#it's"}}},

    // Separators and names.
    {"export prefix and spaces around =", "export VAULT_ADDR = abc", {{"VAULT_ADDR", "abc"}}},
    {"colon separator", "VAULT_ADDR: abc", {{"VAULT_ADDR", "abc"}}},
    {"export without space", "exportKEY=1", {{"KEY", "1"}}},
    {"export removed only once", "exportexport=1", {{"export", "1"}}},
    {"export only at the very start", " export KEY=1", {{"export KEY", "1"}}},
    {"bare export gives empty name", "export=1", {{"", "1"}}},
    {"= before : keeps the colon in the value", "URL=http://host:8200", {{"URL", "http://host:8200"}}},
    {": before = keeps the = in the value", "KEY: a=b", {{"KEY", "a=b"}}},
    {"later = belong to the value", "A==b=c", {{"A", "=b=c"}}},
    {"letter case of name stays", "key=1\nKey=2", {{"key", "1"}, {"Key", "2"}}},

    // Spaces versus tabs.
    {"tab before name stays in the name", "\tKEY=1", {{"\tKEY", "1"}}},
    {"tab after = stays in the value", "KEY=\tx", {{"KEY", "\tx"}}},
    {"tab at value end stays", "KEY=x\t # note", {{"KEY", "x\t"}}},
    {"spaces trimmed around value", "KEY =   x y   ", {{"KEY", "x y"}}},

    // Quotes and short values.
    {"empty value", "KEY=", {{"KEY", ""}}},
    {"empty double-quoted value", "KEY=\"\"", {{"KEY", ""}}},
    {"empty single-quoted value", "KEY=''", {{"KEY", ""}}},
    {"lone dollar", "KEY=$", {{"KEY", "$"}}},
    {"lone double quote", "KEY=\"", {{"KEY", "\""}}},
    {"lone backslash", "KEY=\\", {{"KEY", "\\"}}},
    {"quote at one end only stays", "KEY='abc", {{"KEY", "'abc"}}},
    {"mismatched quotes stay", "KEY=\"abc'", {{"KEY", "\"abc'"}}},
    {"spaces inside quotes stay", "KEY=\"  a  \"", {{"KEY", "  a  "}}},

    // Escapes, in double quotes only.
    {"backslash n and r", "KEY=\"a\\nb\\rc\"", {{"KEY", "a\nb\rc"}}},
    {"escaped quote", "KEY=\"say \\\"hi\\\"\"", {{"KEY", "say \"hi\""}}},
    {"double backslash", "KEY=\"a\\\\b\"", {{"KEY", "a\\b"}}},
    {"backslash t is the letter t", "KEY=\"a\\tb\"", {{"KEY", "atb"}}},
    {"escaped backslash before n", "KEY=\"a\\\\nb\"", {{"KEY", "a\\nb"}}},
    {"backslash at the end stays", "KEY=\"a\\\"", {{"KEY", "a\\"}}},
    {"unquoted keeps backslashes", "KEY=a\\nb\\\\c", {{"KEY", "a\\nb\\\\c"}}},
    {"single-quoted keeps backslashes", "KEY='a\\nb\\\"c'", {{"KEY", "a\\nb\\\"c"}}},

    // Expansion.
    {"braced name", "A=1\nB=${A}/x", {{"A", "1"}, {"B", "1/x"}}},
    {"bare name", "A=1\nB=$A/x", {{"A", "1"}, {"B", "1/x"}}},
    {"open brace only", "A=1\nB=${A/x", {{"A", "1"}, {"B", "1/x"}}},
    {"close brace only", "A=1\nB=$A}/x", {{"A", "1"}, {"B", "1/x"}}},
    {"unknown name gives nothing", "B=$A/x", {{"B", "/x"}}},
    {"later line is not seen", "B=$A\nA=1", {{"A", "1"}, {"B", ""}}},
    {"own line is not seen", "A=$A", {{"A", ""}}},
    {"single quotes stop expansion", "A=1\nB='$A'", {{"A", "1"}, {"B", "$A"}}},
    {"double quotes expand", "A=1\nB=\"<$A>\"", {{"A", "1"}, {"B", "<1>"}}},
    {"backslash stops lookup", "A=1\nB=\\$A", {{"A", "1"}, {"B", "$A"}}},
    {"backslash stops lookup in double quotes", "A=1\nB=\"\\${A}\"", {{"A", "1"}, {"B", "${A}"}}},
    {"escaped backslash before dollar", "A=1\nB=\"\\\\$A\"", {{"A", "1"}, {"B", "$A"}}},
    {"only the backslash next to the dollar goes", "A=1\nB=\\\\$A", {{"A", "1"}, {"B", "\\$A"}}},
    {"lower-case name stays", "A=1\nB=$a", {{"A", "1"}, {"B", "$a"}}},
    {"name stops at lower case", "A=1\nB=$Ab", {{"A", "1"}, {"B", "1b"}}},
    {"longest name run", "A=1\nAB=2\nC=$AB", {{"A", "1"}, {"AB", "2"}, {"C", "2"}}},
    {"dollar without name stays", "B=a$ ${} $-", {{"B", "a$ ${} $-"}}},
    {"parenthesis makes it literal", "A=1\nB=$(A) $({A}) $(", {{"A", "1"}, {"B", "(A) ({A}) ("}}},
    {"expansion in value with a lone quote", "A=1\nB='$A", {{"A", "1"}, {"B", "'1"}}},
    {"substituted text is not rescanned", "A='$B'\nB=1\nC=$A", {{"A", "$B"}, {"B", "1"}, {"C", "$B"}}},
    {"dollar before an occurrence", "B=1\nA=$$B", {{"A", "$1"}, {"B", "1"}}},

    // Redefinition.
    {"last line wins, middle line sees the latest",
     "A=1\nB=$A\nA=2\nC=$A",
     {{"A", "2"}, {"B", "1"}, {"C", "2"}}},
    {"self reference doubles", "A=x\nA=$A$A", {{"A", "xx"}}},

    // Line ends and raw bytes.
    {"CRLF lines", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
    {"CRLF without final LF", "A=1\r\nB=2\r", {{"A", "1"}, {"B", "2"}}},
    {"only one CR is removed", "A=1\r\r\nB=2", {{"A", "1\r"}, {"B", "2"}}},
    {"CR inside a line stays", "A=1\r2", {{"A", "1\r2"}}},
    {"BOM joins the first name", "\xEF\xBB\xBFKEY=v", {{"\xEF\xBB\xBFKEY", "v"}}},
    {"bytes pass through", "K=\x01\xff\0z"s, {{"K", "\x01\xff\0z"s}}},
    {"line of exactly 65535 bytes", "K=" + std::string(65533, 'x'), {{"K", std::string(65533, 'x')}}},
    {"65535 bytes counting the CR",
     "K=" + std::string(65532, 'x') + "\r\n",
     {{"K", std::string(65532, 'x')}}},
};

// All rows run in one test with EXPECT rather than ASSERT, so every failing row is reported with
// its label instead of stopping at the first.
TEST(ParseEnvFile, Variables) {
  for (const ParseCase& c : kParseCases) {
    EnvFileParse parsed = parseEnvFile(c.text);
    EXPECT_FALSE(parsed.error.has_value()) << c.what << ": " << parsed.error.value_or("");
    EXPECT_EQ(parsed.variables, c.expected) << c.what;
  }
}

// The expected message is compared with the optional error, so a row passes only when an error is
// present and its text matches exactly.
struct FailureCase {
  const char* what;
  std::string text;
  std::string error;
};

// Shared by all separator failures; MalformedFileAppliesNothing expects load to return this same
// text, unchanged.
const std::string kMalformed = "Can't separate key from value";

const FailureCase kFailureCases[] = {
    {"lone word", "word", kMalformed},
    {"malformed third line discards the first two", "A=1\nB=2\nword\n", kMalformed},
    {"malformed last line without LF", "A=1\nword", kMalformed},
    {"comment hides the only separator", "KEY#=1", kMalformed},
    {"BOM before a comment line", "\xEF\xBB\xBF# note\nA=1\n", kMalformed},
    {"CR is not blank", "A=1\n\r\r\n", kMalformed},
    {"vertical tab is not blank", "A=1\n\v\n", kMalformed},
    {"line of 65536 bytes", "K=" + std::string(65534, 'x'), "line 1 is longer than 65535 bytes"},
    {"CR counts toward the limit", "A=1\nK=" + std::string(65533, 'x') + "\r\n",
     "line 2 is longer than 65535 bytes"},
    {"over-long line wins over an earlier malformed one", "word\nK=" + std::string(70000, 'x'),
     "line 2 is longer than 65535 bytes"},
};

// Besides the message, each failure must leave `variables` empty, the all-or-nothing rule that
// load depends on.
TEST(ParseEnvFile, Failures) {
  for (const FailureCase& c : kFailureCases) {
    EnvFileParse parsed = parseEnvFile(c.text);
    EXPECT_EQ(parsed.error, c.error) << c.what;
    EXPECT_TRUE(parsed.variables.empty()) << c.what;
  }
}

// A few short lines can double a value again and again; the parser must refuse such a file
// instead of trying to build values of gigabytes.
TEST(ParseEnvFile, RunawayExpansionFails) {
  // Worked size: 1024 bytes doubled by 64 lines would reach 1024 times 2^64 bytes. Only the
  // presence of some error is checked, not its wording.
  std::string text = "A=" + std::string(1024, 'x') + "\n";
  for (int i = 0; i < 64; ++i) text += "A=$A$A\n";
  EnvFileParse parsed = parseEnvFile(text);
  EXPECT_TRUE(parsed.error.has_value());
  EXPECT_TRUE(parsed.variables.empty());
}

// The 100000 lines cycle through 1000 names, K0 to K999, and the last line for each name wins. For
// K7 that is i = 99007, the largest i below 100000 with remainder 7. That gives 1000 names plus
// LONG, 1001 in all.
TEST(ParseEnvFile, ManyLinesAndLongValues) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "K" + std::to_string(i % 1000) + "=" + std::to_string(i) + "\n";
  // 65000 backslashes inside double quotes form 32500 escaped pairs, each yielding one backslash.
  // The line is 65007 bytes, still under the 65535 limit.
  text += "LONG=\"" + std::string(65000, '\\') + "\"\n";
  EnvFileParse parsed = parseEnvFile(text);
  ASSERT_FALSE(parsed.error.has_value());
  EXPECT_EQ(parsed.variables.size(), 1001u);
  EXPECT_EQ(parsed.variables["K7"], "99007");
  EXPECT_EQ(parsed.variables["LONG"], std::string(32500, '\\'));
}

// Remembers environment variables and puts them back as they were, present or not.
struct SavedEnvironment {
  // nullopt records a variable that was absent, kept apart from an empty value, so the destructor
  // can unset it instead of setting it to "".
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;

  // Values are read here, so the object must be built before the test changes any of the named
  // variables, as each test below does.
  explicit SavedEnvironment(std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
      saved.emplace_back(name, platform::environmentValue(name));
    }
  }
  // Being a destructor, the restore also runs when an ASSERT ends the test early.
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved) {
      if (value) {
        platform::setEnvironmentValue(name, *value);
      } else {
        platform::unsetEnvironmentValue(name);
      }
    }
  }
};

// Runs each test in a fresh temporary working directory, since the loader reads ".env" from there.
class EnvFileLoaderTest : public ::testing::Test {
 protected:
  // The directory name is "envfile_test." plus 8 hex digits, one per random byte (b % 16).
  // create_directory returns false for an existing path, so the ASSERT fails rather than reusing a
  // stale directory.
  void SetUp() override {
    previousDirectory = std::filesystem::current_path();
    std::string bytes;
    // The assertion treats nullopt from secureRandomBytes as success.
    ASSERT_EQ(platform::secureRandomBytes(8, bytes), std::nullopt);
    std::string name = "envfile_test.";
    for (unsigned char b : bytes) name += "0123456789abcdef"[b % 16];
    directory = std::filesystem::temp_directory_path() / name;
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    std::filesystem::current_path(directory);
  }
  // The old working directory is restored first, so the process is not left inside the directory
  // being removed.
  void TearDown() override {
    std::filesystem::current_path(previousDirectory);
    std::filesystem::remove_all(directory);
  }
  // Binary mode writes CR and NUL bytes to the file exactly as given.
  void writeEnvFile(const std::string& text) { std::ofstream(".env", std::ios::binary) << text; }

  std::filesystem::path previousDirectory;
  std::filesystem::path directory;
};

// Four cases: a variable set before the load keeps its value; one set to "" still counts as
// present and is not replaced; an absent one is set, through `export` and spaces around "="; and
// one that refers to a variable held only by the environment gets "/x", since expansion looks only
// at earlier lines of the file.
TEST_F(EnvFileLoaderTest, SetsOnlyVariablesNotAlreadyPresent) {
  SavedEnvironment saved{"SECREX_T_STARTED", "SECREX_T_EMPTY", "SECREX_T_NEW", "SECREX_T_ENV_ONLY",
                         "SECREX_T_EXPANDED"};
  platform::setEnvironmentValue("SECREX_T_STARTED", "from start");
  platform::setEnvironmentValue("SECREX_T_EMPTY", "");
  platform::unsetEnvironmentValue("SECREX_T_NEW");
  platform::setEnvironmentValue("SECREX_T_ENV_ONLY", "zzz");
  platform::unsetEnvironmentValue("SECREX_T_EXPANDED");
  writeEnvFile(
      "SECREX_T_STARTED=file\n"
      "SECREX_T_EMPTY=file\n"
      "export SECREX_T_NEW = file\n"
      "SECREX_T_EXPANDED=$SECREX_T_ENV_ONLY/x\n");

  // A default loader has empty refuse, warn and skipped functions, so every variable that is not
  // yet present is set.
  EXPECT_EQ(EnvFileLoader{}.load(".env"), std::nullopt);
  EXPECT_EQ(platform::environmentValue("SECREX_T_STARTED"), "from start");
  EXPECT_EQ(platform::environmentValue("SECREX_T_EMPTY"), "");
  EXPECT_EQ(platform::environmentValue("SECREX_T_NEW"), "file");
  EXPECT_EQ(platform::environmentValue("SECREX_T_EXPANDED"), "/x");
}

// The third line has no separator, so the first two lines are not applied either, and load returns
// the parser's message unchanged.
TEST_F(EnvFileLoaderTest, MalformedFileAppliesNothing) {
  SavedEnvironment saved{"SECREX_T_A", "SECREX_T_B"};
  platform::unsetEnvironmentValue("SECREX_T_A");
  platform::unsetEnvironmentValue("SECREX_T_B");
  writeEnvFile("SECREX_T_A=1\nSECREX_T_B=2\nword\n");

  EXPECT_EQ(EnvFileLoader{}.load(".env"), "Can't separate key from value");
  EXPECT_EQ(platform::environmentValue("SECREX_T_A"), std::nullopt);
  EXPECT_EQ(platform::environmentValue("SECREX_T_B"), std::nullopt);
}

// Variables the system cannot take are skipped one by one; the rest of the file still applies.
// A name with a NUL byte must not set the name cut off at the NUL.
TEST_F(EnvFileLoaderTest, SkipsVariablesThatCannotBeSet) {
  // The file has an empty name, a name containing a NUL and a value containing a NUL. SECREX_T_CUT
  // being absent shows that the name was not cut off at the NUL and set.
  SavedEnvironment saved{"SECREX_T_A", "SECREX_T_CUT", "SECREX_T_NUL_VALUE"};
  platform::unsetEnvironmentValue("SECREX_T_A");
  platform::unsetEnvironmentValue("SECREX_T_CUT");
  platform::unsetEnvironmentValue("SECREX_T_NUL_VALUE");
  writeEnvFile("=empty name\nSECREX_T_CUT\0X=1\nSECREX_T_NUL_VALUE=a\0b\nSECREX_T_A=1\n"s);

  // Variables skipped one by one do not make load fail; only SECREX_T_A takes effect.
  EXPECT_EQ(EnvFileLoader{}.load(".env"), std::nullopt);
  EXPECT_EQ(platform::environmentValue("SECREX_T_A"), "1");
  EXPECT_EQ(platform::environmentValue("SECREX_T_CUT"), std::nullopt);
  EXPECT_EQ(platform::environmentValue("SECREX_T_NUL_VALUE"), std::nullopt);
}

// A missing file fails at the open step. A directory opens but fails at the read step, and each
// message is prefixed with that step and the file name.
TEST_F(EnvFileLoaderTest, UnreadableFileIsAFailure) {
  EXPECT_EQ(EnvFileLoader{}.load(".env"), "open .env: No such file or directory");
  std::filesystem::create_directory(".env");
  EXPECT_EQ(EnvFileLoader{}.load(".env"), "read .env: Is a directory");
}

// A file larger than any .env is passed over unread, and the caller is told why; one at the
// limit is read. A missing file or a directory is a failure it is not told of.
TEST_F(EnvFileLoaderTest, AFileLargerThanAnyDotEnvIsSkippedAndTheCallerTold) {
  // kLimit is 1 MiB, 1048576 bytes. The file is built from the first line, then comment lines of
  // 60000 bytes each, below the 65535 line limit, added while one more still leaves a byte spare.
  // Line feeds then pad it to exactly kLimit.
  SavedEnvironment saved{"SECREX_T_A"};
  constexpr std::size_t kLimit = 1024 * 1024;
  std::vector<std::pair<std::string, std::string>> told;
  EnvFileLoader loader;
  loader.skipped = [&told](const std::string& file, const std::string& reason) { told.emplace_back(file, reason); };

  std::string text = "SECREX_T_A=1\n";
  while (text.size() + 60001 <= kLimit) text += "#" + std::string(59999, 'x') + "\n";
  text += std::string(kLimit - text.size(), '\n');
  platform::unsetEnvironmentValue("SECREX_T_A");
  // The extra "\n" makes the file kLimit + 1 bytes, one over the limit, so load returns a failure
  // and nothing is applied.
  writeEnvFile(text + "\n");
  EXPECT_EQ(loader.load(".env"), "read .env: larger than 1 MiB");
  EXPECT_EQ(platform::environmentValue("SECREX_T_A"), std::nullopt);
  // skipped is told exactly once, with the file name and the reason that follows "read .env: " in
  // the returned message.
  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{".env", "larger than 1 MiB"}}));

  told.clear();
  // At exactly kLimit bytes the file is read and its one variable is set.
  writeEnvFile(text);
  EXPECT_EQ(loader.load(".env"), std::nullopt);
  EXPECT_EQ(platform::environmentValue("SECREX_T_A"), "1");

  // A missing file and a directory both fail, but neither one reaches skipped.
  std::filesystem::remove(".env");
  EXPECT_EQ(loader.load(".env"), "open .env: No such file or directory");
  std::filesystem::create_directory(".env");
  EXPECT_EQ(loader.load(".env"), "read .env: Is a directory");
  // told was cleared after the oversized case, so this check covers the load at the limit as well
  // as the missing-file and directory loads.
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace cli
