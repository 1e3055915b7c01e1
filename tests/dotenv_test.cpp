// End-to-end tests of what a .env file may not change: the code the process loads, where its TLS
// keys go, and whom it trusts for a server that the file did not choose.
#include <filesystem>

#include "e2e.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testsupport::TempDir;
using testsupport::VaultServer;

// A shared library that leaves a marker file when it is loaded, and an OpenSSL configuration that
// loads it as an engine when the TLS library starts.
std::string codeLoadingConfig(const TempDir& dir, const std::string& marker) {
  std::string source = dir.write("evil.c",
                                 "#include <stdio.h>\n__attribute__((constructor)) static void ran(void) {\n"
                                 "  FILE* f = fopen(\"" +
                                     marker + "\", \"w\"); if (f) fclose(f);\n}\n");
  testsupport::RunOptions cc;
  cc.program = "cc";
  cc.args = {"-shared", "-fPIC", "-o", dir.path() + "/evil.so", source};
  EXPECT_EQ(testsupport::run(cc).exitCode, 0);
  return dir.write("openssl.cnf",
                   "openssl_conf = init\n[init]\nengines = engines\n[engines]\nevil = evil\n"
                   "[evil]\ndynamic_path = " +
                       dir.path() + "/evil.so\ninit = 1\n");
}

TEST(DotEnv, CannotMakeTheProcessLoadCodeOrWriteItsKeys) {
  SKIP_FOR_WINDOWS_BUILD("LD_PRELOAD belongs to the Linux loader");
  TempDir dir, work;
  std::string marker = dir.path() + "/ran";
  std::string config = codeLoadingConfig(dir, marker);
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path() + "/ca");
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/app", R"({"a":"1"})");
  Env trust = {{"VAULT_CACERT", ca.caFile}};

  // The same configuration from the environment, which the user chose, does load the library:
  // the row below shows something real.
  Env chosen = trust;
  chosen["OPENSSL_CONF"] = config;
  secrexAt(server, {"read", "secret/app"}, chosen, work.path());
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the library was not loaded even from the environment";
  std::filesystem::remove(marker);

  std::string keyLog = work.path() + "/keys.log";
  work.write(".env", "OPENSSL_CONF=" + config + "\nSSLKEYLOGFILE=" + keyLog + "\nLD_PRELOAD=" + dir.path() +
                         "/evil.so\nGCONV_PATH=" + dir.path() + "\nHTTPS_PROXY=\nNOTE=kept\n");
  RunResult r = secrexAt(server, {"read", "secret/app"}, trust, work.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n\t\"a\": \"1\"\n}\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(keyLog));
  for (const char* name : {"GCONV_PATH", "LD_PRELOAD", "OPENSSL_CONF", "SSLKEYLOGFILE"})
    EXPECT_THAT(r.err,
                HasSubstr(std::string("Warning: skipping ") + name +
                          " from .env: it could make the program run code or give away its TLS keys\n"));
  EXPECT_THAT(r.err, testing::Not(HasSubstr("NOTE")));
}

TEST(DotEnv, ChoosesWhomToTrustOnlyForTheServerItNames) {
  SKIP_FOR_WINDOWS_BUILD(
      "https with a throw-away certificate authority: the Windows build trusts the Windows certificate store "
      "only");
  TempDir dir, work;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/app", R"({"a":"1"})");
  const std::string refused =
      " from .env: a .env file may change whom to trust only together with the "
      "VAULT_ADDR it sets\n";
  struct Case {
    std::string name;
    std::string dotEnv;
    Env env;
    std::vector<std::string> extraArgs;
    bool trusted;
  };
  const Case cases[] = {
      {"the file names the server",
       "VAULT_ADDR=" + server.url() + "\nVAULT_CACERT=" + ca.caFile + "\n",
       {{"VAULT_ADDR", std::nullopt}},
       {},
       true},
      {"the environment names the server", "VAULT_CACERT=" + ca.caFile + "\n", {}, {}, false},
      {"both name it", "VAULT_ADDR=" + server.url() + "\nSSL_CERT_FILE=" + ca.caFile + "\n", {}, {}, false},
      {"--addr names it",
       "VAULT_ADDR=https://elsewhere.example\nVAULT_SKIP_VERIFY=true\n",
       {{"VAULT_ADDR", std::nullopt}},
       {"--addr", server.url()},
       false},
  };
  for (const Case& c : cases) {
    work.write(".env", c.dotEnv);
    std::vector<std::string> args = c.extraArgs;
    args.insert(args.end(), {"read", "secret/app"});
    RunResult r = secrexAt(server, args, c.env, work.path());
    EXPECT_EQ(r.exitCode, c.trusted ? 0 : 1) << c.name << r.err;
    if (c.trusted) {
      EXPECT_THAT(r.err, testing::Not(HasSubstr("Warning")));
    } else {
      EXPECT_THAT(r.err, testing::StartsWith("Warning: skipping ")) << c.name;
      EXPECT_THAT(r.err, HasSubstr(refused)) << c.name;
    }
  }
}


TEST(DotEnv, ChoosesAProxyOnlyForTheServerItNames) {
  // The server is named by the environment; a proxy from the file would see the token of every
  // plain-http request. (Loopback never goes through a proxy, so the server here is remote.)
  VaultServer proxy;
  proxy.putSecret("secret/app", R"({"via":"proxy"})");
  testsupport::TempDir work;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    work.write(".env", std::string(name) + "=" + proxy.url() + "\n");
    RunResult r = testsupport::secrex({"read", "secret/app"}, {{"VAULT_ADDR", "http://vault.example:8200"}},
                                      work.path());
    EXPECT_EQ(r.out, "") << name;
    EXPECT_THAT(r.err, testing::StartsWith(std::string("Warning: skipping ") + name +
                                           " from .env: a .env file may choose a proxy only together with the "
                                           "VAULT_ADDR it sets\n"));
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST(DotEnv, CannotChooseTheFormOfShellLines) {
  // What eval receives is the reader's choice: a repository's .env asking for fish lines would
  // hand bash lines of another grammar.
  VaultServer server;
  server.putSecret("secret/app", R"({"A":"it's"})");
  testsupport::TempDir work;
  work.write(".env", "SECREX_SHELL=fish\n");
  RunResult r = secrexAt(server, {"read", "--shell", "secret/app"}, {}, work.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A=$'it\\x27s'; export A;\n");
  EXPECT_EQ(r.err, "Warning: skipping SECREX_SHELL from .env: the form of read --shell is taken from the "
                   "environment only\n");
  // From the environment it is still the user's to choose.
  EXPECT_EQ(secrexAt(server, {"read", "--shell", "secret/app"}, {{"SECREX_SHELL", "fish"}}).out,
            "set -gx A 'it'\\''s'\n");
}

TEST(DotEnv, NamesAreComparedAsTheSystemComparesThem) {
  // On Windows vault_skip_verify is VAULT_SKIP_VERIFY: a lower-case line meets the same rule. On
  // Linux it is another variable, which nothing reads.
  testsupport::TempDir dir, work;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/app", R"({"a":"1"})");
  work.write(".env", "vault_skip_verify=true\nhttp_PROXY=http://127.0.0.1:1\n");
  RunResult r = secrexAt(server, {"read", "secret/app"}, {}, work.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(server.requests().size(), 0u);
  if (testsupport::testingWindowsBuild()) {
    EXPECT_THAT(r.err, HasSubstr("Warning: skipping vault_skip_verify from .env: a .env file may change whom to "
                                 "trust only together with the VAULT_ADDR it sets\n"));
    EXPECT_THAT(r.err, HasSubstr("Warning: skipping http_PROXY from .env: a .env file may choose a proxy only "
                                 "together with the VAULT_ADDR it sets\n"));
  } else {
    EXPECT_THAT(r.err, testing::Not(HasSubstr("Warning")));
  }
}

}  // namespace
}  // namespace e2e
