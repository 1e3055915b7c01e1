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

}  // namespace
}  // namespace e2e
