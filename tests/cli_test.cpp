// End-to-end tests of one run of the command line: exit status, the error report, argument
// rules and where flags may stand.
#include "e2e.h"

namespace e2e {
namespace {

using testsupport::VaultServer;

TEST(Cli, ExitStatusIsOneExactlyWhenTheRunEndsWithAnError) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{}, 0},
      {{"--help"}, 0},
      {{"-h"}, 0},
      {{"--version"}, 0},
      {{"-v"}, 0},
      {{"read", "--help"}, 0},
      {{"help", "read"}, 0},
      {{"help", "nothing"}, 0},
      {{"read"}, 1},
      {{"read", "a", "b"}, 1},
      {{"write", "a"}, 1},
      {{"raed", "x"}, 1},
      {{"read", "--bogus"}, 1},
      {{"read", "--shell=maybe", "x"}, 1},
  };
  for (const Case& c : cases) {
    RunResult r = testsupport::secrex(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << r.err;
  }
}

TEST(Cli, ReadWithoutPathReportsTheArgumentRuleAndUsage) {
  RunResult r = testsupport::secrex({"read"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, readError("accepts 1 arg(s), received 0"));
}

TEST(Cli, UnknownCommandSuggestsCloseNames) {
  RunResult r = testsupport::secrex({"raed", "x"});
  EXPECT_EQ(r.err,
            "Error: unknown command \"raed\" for \"secrex\"\n"
            "\n"
            "Did you mean this?\n"
            "\tread\n"
            "\n"
            "Run 'secrex --help' for usage.\n");
}

TEST(Cli, VersionLine) {
  RunResult r = testsupport::secrex({"--version"});
  EXPECT_EQ(r.out, std::string("secrex version ") + SECREX_VERSION_TEXT + "\n");
}

TEST(Cli, FlagsMayStandAnywhereAndDoubleDashEndsThem) {
  VaultServer server;
  server.putSecret("-x", R"({"k":"dash"})");
  server.putSecret("false", R"({"k":"f"})");
  server.putSecret("secret/app", R"({"k":"v"})");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"read", "-s", "secret/app"}, "k=$'v'; export k;\n"},
      {{"read", "secret/app", "--shell"}, "k=$'v'; export k;\n"},
      {{"read", "-s=false", "secret/app"}, "{\n\t\"k\": \"v\"\n}\n"},
      {{"read", "--shell", "false"}, "k=$'f'; export k;\n"},
      {{"read", "--", "-x"}, "{\n\t\"k\": \"dash\"\n}\n"},
  };
  for (const Case& c : cases) {
    RunResult r = secrexAt(server, c.args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

// The usage text of the help command, as printed after one of its errors.
const std::string kHelpUsageAfterError =
    "Usage:\n"
    "  secrex help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n"
    "Global Flags:\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -t, --token string   Vault access token\n"
    "\n";

TEST(Cli, FlagSyntaxErrorsAreReportedWithTheTargetsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"read", "--shell=maybe", "x"},
       "invalid argument \"maybe\" for \"-s, --shell\" flag: parseBool: parsing \"maybe\": invalid syntax"},
      {{"read", "-s=yes", "x"},
       "invalid argument \"yes\" for \"-s, --shell\" flag: parseBool: parsing \"yes\": invalid syntax"},
      {{"read", "-sx", "secret/app"}, "unknown shorthand flag: 'x' in -x"},
      {{"read", "-xs", "secret/app"}, "unknown shorthand flag: 'x' in -xs"},
      {{"read", "--token"}, "flag needs an argument: --token"},
      {{"read", "x", "-t"}, "flag needs an argument: 't' in -t"},
      {{"read", "-st"}, "flag needs an argument: 't' in -t"},
      {{"read", "---x"}, "bad flag syntax: ---x"},
      {{"read", "--=x"}, "bad flag syntax: --=x"},
      {{"read", "--="}, "bad flag syntax: --="},
      {{"read", "-="}, "unknown shorthand flag: '=' in -="},
      {{"read", "-s="}, "unknown shorthand flag: '=' in -="},
      {{"read", "--bogus=1", "x"}, "unknown flag: --bogus"},
      {{"read", "--help", "--bogus"}, "unknown flag: --bogus"},
      {{"read", "--version"}, "unknown flag: --version"},
      {{"read", "-\xC3\xA9"}, "unknown shorthand flag: '\xC3\x83' in -\xC3\xA9"},
      {{"read", "-\x80"}, "unknown shorthand flag: '\\u0080' in -\x80"},
      {{"read", "-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
      {{"read", "-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"read", "a", "b"}, "accepts 1 arg(s), received 2"},
  };
  for (const Case& c : cases) {
    // Windows hands arguments to a program as UTF-16: bytes that are not UTF-8 cannot reach it.
    if (testsupport::testingWindowsBuild() && !allUtf8(c.args)) continue;
    RunResult r = testsupport::secrex(c.args);
    EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, readError(c.message)) << testing::PrintToString(c.args);
  }
  RunResult help = testsupport::secrex({"help", "--bogus"});
  EXPECT_EQ(help.err, "Error: unknown flag: --bogus\n" + kHelpUsageAfterError);
}

TEST(Cli, ShorthandGroupsTakeValuesAsWritten) {
  VaultServer server;
  server.putSecret("secret/app", R"({"k":"v"})");
  RunResult grouped = testsupport::secrex({"read", "-sa", server.url(), "secret/app"});
  EXPECT_EQ(grouped.out, "k=$'v'; export k;\n") << grouped.err;
  RunResult attached = testsupport::secrex({"read", "-a" + server.url(), "secret/app"});
  EXPECT_EQ(attached.out, "{\n\t\"k\": \"v\"\n}\n") << attached.err;
  // "-as" takes "s" as the address; "-a=" takes "=".
  RunResult as = testsupport::secrex({"read", "-as", "secret/app"});
  EXPECT_EQ(as.err, readError("Get \"s/v1/secret/app\": unsupported protocol scheme \"\""));
  RunResult eq = testsupport::secrex({"read", "-a=", "secret/app"});
  EXPECT_EQ(eq.err, readError("Get \"=/v1/secret/app\": unsupported protocol scheme \"\""));
}

TEST(Cli, SubcommandSearchSkipsFlagsAndTheirValues) {
  VaultServer server;
  server.putSecret("secret/app", R"({"k":"v"})");
  RunResult before = testsupport::secrex({"-a", server.url(), "read", "secret/app"});
  EXPECT_EQ(before.out, "{\n\t\"k\": \"v\"\n}\n") << before.err;
  RunResult equals = testsupport::secrex({"--addr=" + server.url(), "read", "-s", "secret/app"});
  EXPECT_EQ(equals.out, "k=$'v'; export k;\n") << equals.err;

  // "-s" is no flag of the root, so the search takes "read" as its value.
  RunResult unknownShort = testsupport::secrex({"-s", "read", "secret/app"});
  EXPECT_EQ(unknownShort.err,
            "Error: unknown command \"secret/app\" for \"secrex\"\nRun 'secrex --help' for usage.\n");
  // An empty word is never a subcommand; for the target it is a positional argument.
  RunResult empty = secrexAt(server, {"", "read"});
  EXPECT_EQ(empty.err, readError("404 : path  was not found"));
  EXPECT_EQ(server.requests().back().target, "/v1/");
}

TEST(Cli, UnknownCommandsGetSuggestionsInRegistrationOrder) {
  struct Case {
    std::string word;
    std::string suggestions;
  };
  const Case cases[] = {
      {"d", "\tdelete\n\tdownload\n"},
      {"READ", "\tread\n"},
      {"raed", "\tread\n"},
      {"gen", "\tgenerate-fig-spec\n"},
      {"completio", "\tcompletion\n"},
      {"wirte", "\twrite\n"},
      {"hepl", ""},
      {"doc", ""},
      {"nothing", ""},
      {"\xff\x01\"", ""},
  };
  for (const Case& c : cases) {
    // Windows hands arguments to a program as UTF-16: bytes that are not UTF-8 cannot reach it.
    if (testsupport::testingWindowsBuild() && !allUtf8({c.word})) continue;
    RunResult r = testsupport::secrex({c.word, "x"});
    std::string expected =
        "Error: unknown command " +
        (c.word == "\xff\x01\"" ? std::string("\"\\xff\\x01\\\"\"") : "\"" + c.word + "\"") +
        " for \"secrex\"" + (c.suggestions.empty() ? "" : "\n\nDid you mean this?\n" + c.suggestions) +
        "\nRun 'secrex --help' for usage.\n";
    EXPECT_EQ(r.exitCode, 1) << c.word;
    EXPECT_EQ(r.err, expected) << c.word;
  }
}

TEST(Cli, CompletionWithoutShellPrintsItsHelp) {
  for (std::vector<std::string> args : {std::vector<std::string>{"completion"}, {"completion", "foo"}}) {
    RunResult r = testsupport::secrex(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(
        r.out.starts_with("Generate the autocompletion script for secrex for the specified shell.\n"));
  }
  RunResult extra = testsupport::secrex({"completion", "bash", "extra"});
  EXPECT_EQ(extra.exitCode, 1);
  EXPECT_TRUE(
      extra.err.starts_with("Error: unknown command \"extra\" for \"secrex completion bash\"\nUsage:\n"
                            "  secrex completion bash\n"));
}

TEST(Cli, OddCommandLinesNeverCrash) {
  std::vector<std::vector<std::string>> lines = {
      std::vector<std::string>(5000, "x"),
      std::vector<std::string>(5000, "-s"),
      {"read", std::string(100000, 'a')},
      {"read", "--addr", std::string(100000, '-')},
      {"--", "--", "--"},
      {"-", "read", "-", "-"},
      {"read", "`\"'$(x)\x1b[31m\t\r\n"},
  };
  for (const auto& args : lines) {
    RunResult r = testsupport::secrex(args);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
    EXPECT_TRUE(r.err.empty() || r.err.starts_with("Error: ")) << r.err.substr(0, 200);
  }
}

}  // namespace
}  // namespace e2e
