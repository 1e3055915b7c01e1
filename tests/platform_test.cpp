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

// Trust on Linux comes from OpenSSL and what the variables name; on Windows from the Windows
// certificate store only, which a throw-away authority is not in. Either way a server that is not
// trusted is sent nothing, token included, and a variable that would narrow the trust to one
// authority is refused on Windows rather than ignored.
TEST(Platform, AnUntrustedHttpsServerIsSentNothing) {
  testsupport::TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/tls", R"({"secure":"yes"})");

  RunResult untrusted = secrexAt(server, {"read", "secret/tls"}, {{"VAULT_TOKEN", "s.token"}});
  EXPECT_EQ(untrusted.exitCode, 1);
  EXPECT_EQ(untrusted.out, "");
  EXPECT_THAT(untrusted.err, testing::StartsWith("Error: Get \"" + server.url() + "/v1/secret/tls\": "));
  EXPECT_TRUE(server.requests().empty());

  RunResult named =
      secrexAt(server, {"read", "secret/tls"}, {{"VAULT_TOKEN", "s.token"}, {"VAULT_CACERT", ca.caFile}});
  if (testsupport::testingWindowsBuild()) {
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.out, "");
    EXPECT_THAT(named.err, testing::HasSubstr("VAULT_CACERT is not supported on Windows: add the certificate "
                                              "authority to the Windows certificate store"));
    EXPECT_TRUE(server.requests().empty());
  } else {
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "{\n\t\"secure\": \"yes\"\n}\n");
  }
}

// Commands that never reach the server (help, the version, every Tab press) do not load WinHTTP;
// Wine reports each library it loads when WINEDEBUG=+loaddll is set.
TEST(Platform, TheWindowsBuildLoadsWinHttpOnlyWhenARequestIsMade) {
  if (!testsupport::testingWindowsBuild()) GTEST_SKIP() << "for the Windows build only";
  VaultServer server;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"read", "--help"}, {"read"}, {"__complete", "read", ""}}) {
    RunResult r = secrexAt(server, args, {{"WINEDEBUG", "+loaddll"}});
    EXPECT_THAT(r.err, testing::HasSubstr("trace:loaddll")) << "Wine reported no loading at all";
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("winhttp.dll"))) << testing::PrintToString(args);
  }
  RunResult read = secrexAt(server, {"read", "secret/app"}, {{"WINEDEBUG", "+loaddll"}});
  EXPECT_THAT(read.err, testing::HasSubstr("winhttp.dll"));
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
