// What differs between the Linux and the Windows build as a user sees it: environment names that
// ignore letter case, and the start check for a program started from the desktop.
#include "e2e.h"

namespace {

using e2e::Env;
using e2e::secrexAt;
using testsupport::RunResult;
using testsupport::VaultServer;

TEST(Platform, EnvironmentNamesIgnoreLetterCaseOnWindowsOnly) {
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  struct Case {
    std::string name;
    bool windowsOnly;
  };
  const Case cases[] = {{"VAULT_TOKEN", false}, {"vault_token", true}, {"Vault_Token", true}};
  for (const Case& c : cases) {
    server.clearRequests();
    RunResult r = secrexAt(server, {"read", "secret/app"}, {{c.name, "s.token"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    bool seen = !c.windowsOnly || testsupport::testingWindowsBuild();
    EXPECT_EQ(server.requests()[0].header("X-Vault-Token"), seen ? "s.token" : "") << c.name;
  }
  // The .env file does not override a variable the program was started with, whatever the
  // letter case of its line on Windows.
  testsupport::TempDir dir;
  dir.write(".env", "vault_token=s.from-file\n");
  server.clearRequests();
  RunResult r = secrexAt(server, {"read", "secret/app"}, {{"VAULT_TOKEN", "s.started-with"}}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("X-Vault-Token"), "s.started-with");
}

TEST(Platform, StartedFromTheDesktopShellTheWindowsBuildExplainsItselfAndStops) {
  const char* explorer = std::getenv("SECREX_TEST_EXPLORER");
  if (!testsupport::testingWindowsBuild() || !explorer)
    GTEST_SKIP() << "for the Windows build only, started by explorer.exe (tests/windows/run)";
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  testsupport::RunOptions options;
  options.program = explorer;
  options.args = {"read", "secret/app"};
  options.env = {{"VAULT_ADDR", server.url()}};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
