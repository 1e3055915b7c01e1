// End-to-end tests of where the address and token come from: flags, the environment, the .env
// file of the working directory, and the defaults, in that order.
#include "e2e.h"

namespace e2e {
namespace {

using testing::StartsWith;
using testsupport::TempDir;
using testsupport::VaultServer;

// The token that reached the server for one run, given the command-line flags, the
// environment and the .env file.
TEST(Settings, TokenPrecedenceIsFlagThenEnvironmentThenDotEnvThenDefault) {
  // One row per run: flags go after the subcommand, env is added to the run's environment, dotEnv
  // is the .env text (nullopt writes no file), and token is the X-Vault-Token header the server
  // must see.
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    Env env;
    std::optional<std::string> dotEnv;
    std::string token;
  };
  // For the expansion row, ${P} gives "pre" from the line above, $HOMEISH comes out empty though
  // the environment sets it, and \$P stays literal, so the token is "pre--$P".
  const Case cases[] = {
      {"nothing set", {}, {}, std::nullopt, ""},
      {"environment", {}, {{"VAULT_TOKEN", "env"}}, std::nullopt, "env"},
      {"dot env", {}, {}, "VAULT_TOKEN=file\n", "file"},
      {"environment beats dot env", {}, {{"VAULT_TOKEN", "env"}}, "VAULT_TOKEN=file\n", "env"},
      {"empty environment is unset, and still blocks dot env",
       {},
       {{"VAULT_TOKEN", ""}},
       "VAULT_TOKEN=file\n",
       ""},
      {"flag beats environment", {"--token", "flag"}, {{"VAULT_TOKEN", "env"}}, std::nullopt, "flag"},
      {"empty flag still counts", {"--token="}, {{"VAULT_TOKEN", "env"}}, "VAULT_TOKEN=file\n", ""},
      {"last flag wins", {"-t", "one", "-t=two"}, {}, std::nullopt, "two"},
      {"empty value in dot env", {}, {}, "VAULT_TOKEN=\n", ""},
      {"malformed line discards the whole file", {}, {}, "VAULT_TOKEN=file\nOTHER=1\nlonely\n", ""},
      {"export, spaces, comments", {}, {}, "# tokens\nexport VAULT_TOKEN = abc # note\n", "abc"},
      {"colon separator and quotes", {}, {}, "VAULT_TOKEN: \"a#b\\\"c\"\n", "a#b\"c"},
      {"expansion from earlier lines only",
       {},
       {{"HOMEISH", "x"}},
       "P=pre\nVAULT_TOKEN=${P}-$HOMEISH-\\$P\n",
       "pre--$P"},
      {"CRLF lines", {}, {}, "A=1\r\nVAULT_TOKEN=crlf\r\n", "crlf"},
      {"line too long discards the file", {}, {}, "VAULT_TOKEN=x\nL=" + std::string(65600, 'a') + "\n", ""},
      {"byte order mark before a comment is malformed", {}, {}, "\xEF\xBB\xBF# c\nVAULT_TOKEN=x\n", ""},
  };
  // Each case gets a fresh server and directory, so no .env or recorded request carries into the
  // next.
  for (const Case& c : cases) {
    VaultServer server;
    TempDir dir;
    if (c.dotEnv) dir.write(".env", *c.dotEnv);
    std::vector<std::string> args = {"read", "secret/app"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The directory holding the .env is passed along with the args and environment.
    secrexAt(server, args, c.env, dir.path());
    auto requests = server.requests();
    // Asserted rather than expected so that requests[0] below exists.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].header("X-Vault-Token"), c.token) << c.name;
  }
}

// The run is given no address at all, so the request can only reach this server through the .env;
// the 404 for the missing secret shows it arrived.
TEST(Settings, AddressComesFromDotEnvWhenNothingElseGivesOne) {
  VaultServer server;
  TempDir dir;
  dir.write(".env", "export VAULT_ADDR=" + server.url() + "\n");
  RunResult r = testsupport::secrex({"read", "secret/app"}, {}, dir.path());
  EXPECT_EQ(r.err, readError("404 : path secret/app was not found"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Settings, AddressFlagGivenWithTheDefaultValueStillWins) {
  VaultServer server;
  RunResult r = secrexAt(server, {"read", "secret/app", "--addr", "http://127.0.0.1:8200"});
  EXPECT_THAT(r.err, StartsWith("Error: Get \"http://127.0.0.1:8200/v1/secret/app\": "));
  EXPECT_TRUE(server.requests().empty());
}

TEST(Settings, GlobalFlagsMayStandBeforeTheSubcommand) {
  VaultServer server;
  server.putSecret("secret/app", R"({"k":"v"})");
  // -a precedes "read", so it is parsed as a global flag.
  RunResult r = testsupport::secrex({"-a", server.url(), "read", "secret/app"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n\t\"k\": \"v\"\n}\n");
}

}  // namespace
}  // namespace e2e
