// End-to-end tests of the variables that every Vault client honours: the namespace, the token
// that `vault login` leaves behind, whom to trust over TLS and how to be known to the server, an
// overall time-out and retries.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "e2e.h"
#include "support/raw_server.h"

namespace e2e {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::ScriptedReply;
using testsupport::ServerOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

using testsupport::MuteServer;

// Runs a write on a versioned mount with VAULT_NAMESPACE set, then a read without it, then a read
// from a directory whose .env sets it. Every request of the first run must carry both headers, the
// second run only the request header, and the third the namespace taken from the file.
TEST(Variables, EveryRequestSaysItIsAVaultRequestAndNamesTheNamespace) {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  VaultServer server(options);
  secrexAt(server, {"write", "secret/app", "k", "v"}, {{"VAULT_NAMESPACE", "team/a"}});
  // A write on a versioned mount takes four requests, per the trailing note. Asserting the count
  // first means the header loop runs over exactly that path rather than passing on a shorter one.
  ASSERT_EQ(server.requests().size(), 4u);  // read, mount lookup, read, write
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("X-Vault-Request"), "true") << request.target;
    EXPECT_EQ(request.header("X-Vault-Namespace"), "team/a") << request.target;
  }
  server.clearRequests();
  secrexAt(server, {"read", "secret/app"});
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("X-Vault-Request"), "true");
    // With the variable unset the namespace header must be absent, not merely empty, while
    // X-Vault-Request is still sent.
    EXPECT_FALSE(request.header("X-Vault-Namespace"));
  }
  // Like the proxy variables, these are read once the .env file has been applied.
  TempDir work;
  work.write(".env", "VAULT_NAMESPACE=from-file\n");
  server.clearRequests();
  // The empty Env and the work directory as fourth argument run the binary where the .env lives,
  // so the namespace can only come from that file.
  secrexAt(server, {"read", "secret/app"}, {}, work.path());
  // Asserted before indexing [0], so an empty request list stops the test instead of reading past
  // the end.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].header("X-Vault-Namespace"), "from-file");
}

TEST(Variables, TheTokenFileOfVaultLoginServesWhenNothingElseGivesAToken) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine hides HOME from Windows programs, whose home is USERPROFILE inside the Wine prefix");
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir home, work;
  // The file holds leading spaces and a CRLF, yet the "file" case expects "s.from-file", so
  // surrounding whitespace is trimmed before the token is used.
  home.write(".vault-token", "  s.from-file\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    std::string dotEnv;
    std::string token;
  };
  const Case cases[] = {
      {"file", {"read", "secret/app"}, {}, "", "s.from-file"},
      {"variable first", {"read", "secret/app"}, {{"VAULT_TOKEN", "s.env"}}, "", "s.env"},
      {"empty variable", {"read", "secret/app"}, {{"VAULT_TOKEN", ""}}, "", "s.from-file"},
      {".env first", {"read", "secret/app"}, {}, "VAULT_TOKEN=s.dotenv\n", "s.dotenv"},
      {"flag first", {"read", "-t", "s.flag", "secret/app"}, {}, "", "s.flag"},
      {"an empty flag is a choice", {"read", "--token=", "secret/app"}, {}, "", ""},
  };
  for (const Case& c : cases) {
    // Cleared every iteration so only cases with a dotEnv see a .env. std::filesystem::remove
    // returns false without throwing when the file is already gone.
    std::filesystem::remove(work.path() + "/.env");
    if (!c.dotEnv.empty()) work.write(".env", c.dotEnv);
    Env env = c.env;
    // HOME is set after copying c.env, so every case reads the temporary home and never the real
    // user's token file.
    env["HOME"] = home.path();
    server.clearRequests();
    RunResult r = secrexAt(server, c.args, env, work.path());
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    // The default server has no versioned mounts, so a read is a single GET and that one request
    // carries the token under test.
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0].header("X-Vault-Token"), c.token) << c.name;
  }

  // No file: no token, as before. A file that cannot be read: an error, and nothing is sent.
  TempDir empty;
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"read", "secret/app"}, {{"HOME", empty.path()}}).exitCode, 0);
  // at(0) rather than [0]: if the run sent nothing, the test fails with an exception instead of
  // undefined behaviour.
  EXPECT_EQ(server.requests().at(0).header("X-Vault-Token"), "");
  // A directory named .vault-token exists but cannot be read as a file. The run must report "is a
  // directory" and stop before contacting the server.
  std::filesystem::create_directory(empty.path() + "/.vault-token");
  server.clearRequests();
  RunResult unreadable = secrexAt(server, {"read", "secret/app"}, {{"HOME", empty.path()}});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_EQ(errorLine(unreadable), "Error: read " + empty.path() + "/.vault-token: is a directory");
  EXPECT_TRUE(server.requests().empty());
}

// The server's certificate comes from a throw-away CA. Trust must come from VAULT_CACERT or
// VAULT_CAPATH, or verification must be skipped. A wrong VAULT_ value is never rescued by a
// correct SSL_CERT_FILE or SSL_CERT_DIR.
TEST(Variables, TrustComesFromTheVaultVariablesFirst) {
  SKIP_FOR_WINDOWS_BUILD(
      "https with a throw-away certificate authority: the Windows build trusts the Windows certificate store "
      "only");
  TempDir dir, other;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  // A second, unrelated CA supplies a certificate file and directory that can never verify the
  // server.
  testsupport::TestCa wrong = testsupport::makeTestCa(other.path());
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/tls", R"({"secure":"yes"})");
  // A hashed directory holding the CA, as VAULT_CAPATH names it.
  std::filesystem::create_directory(dir.path() + "/hashed");
  std::filesystem::copy_file(ca.caFile, dir.path() + "/hashed/ca.pem");
  // openssl rehash adds hash-named links to the directory, the layout a CA path lookup expects;
  // without it VAULT_CAPATH would find nothing.
  testsupport::RunOptions rehash;
  rehash.program = "openssl";
  rehash.args = {"rehash", dir.path() + "/hashed"};
  ASSERT_EQ(testsupport::run(rehash).exitCode, 0);

  struct Case {
    std::string name;
    Env env;
    bool trusted;
  };
  const Case cases[] = {
      {"system roots only", {}, false},
      {"VAULT_CACERT", {{"VAULT_CACERT", ca.caFile}}, true},
      {"VAULT_CAPATH", {{"VAULT_CAPATH", dir.path() + "/hashed"}}, true},
      {"VAULT_CACERT over SSL_CERT_FILE",
       {{"VAULT_CACERT", ca.caFile}, {"SSL_CERT_FILE", wrong.caFile}},
       true},
      {"a wrong VAULT_CACERT is not helped by SSL_CERT_FILE",
       {{"VAULT_CACERT", wrong.caFile}, {"SSL_CERT_FILE", ca.caFile}},
       false},
      {"a wrong VAULT_CAPATH is not helped by SSL_CERT_DIR",
       {{"VAULT_CAPATH", other.path()}, {"SSL_CERT_DIR", dir.path() + "/hashed"}},
       false},
      {"VAULT_SKIP_VERIFY", {{"VAULT_SKIP_VERIFY", "true"}}, true},
      {"VAULT_SKIP_VERIFY off", {{"VAULT_SKIP_VERIFY", "0"}}, false},
  };
  for (const Case& c : cases) {
    RunResult r = secrexAt(server, {"read", "secret/tls"}, c.env);
    EXPECT_EQ(r.exitCode, c.trusted ? 0 : 1) << c.name << r.err;
    if (c.trusted) {
      EXPECT_EQ(r.out, "{\n\t\"secure\": \"yes\"\n}\n") << c.name;
    } else {
      // Only the prefix naming the request is fixed; the rest of an untrusted run's message is
      // left open.
      EXPECT_THAT(errorLine(r), StartsWith("Error: Get \"" + server.url() + "/v1/secret/tls\": ")) << c.name;
    }
  }

  server.clearRequests();
  // The cases accept "true" and "0"; a value that is neither must fail before any request is sent.
  RunResult bad = secrexAt(server, {"read", "secret/tls"}, {{"VAULT_SKIP_VERIFY", "maybe"}});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(errorLine(bad), "Error: invalid VAULT_SKIP_VERIFY \"maybe\": want true or false");
  EXPECT_TRUE(server.requests().empty());
}

// With no CA named, the system's roots are found by hash name in their directory: only the issuer
// the server's chain needs is read, not the whole bundle. The server here has a throw-away CA, so
// the lookup finds nothing and the read fails; what matters is where it looked.
TEST(Variables, WithNothingNamedTheSystemRootsAreLookedUpByHash) {
  SKIP_FOR_WINDOWS_BUILD("the hashed roots directory of Linux, traced with strace");
  const std::string systemDir = "/etc/ssl/certs";
  std::error_code error;
  bool hashed = false;
  // Matches names of eight hex digits, a dot and a number, the hashed-directory layout. With
  // error_code a missing directory yields no entries instead of throwing, so hashed stays false
  // and the test is skipped.
  for (const auto& entry : std::filesystem::directory_iterator(systemDir, error))
    hashed = hashed || std::regex_match(entry.path().filename().string(), std::regex("[0-9a-f]{8}\\.[0-9]+"));
  if (!hashed) GTEST_SKIP() << systemDir << " is not a hashed directory here";
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/tls", R"({"secure":"yes"})");
  testsupport::RunOptions options;
  options.program = "strace";
  // -f follows child processes and threads, -o writes the trace to a file, and trace=%file records
  // only file-name system calls, which is all the checks below need.
  options.args = {
      "-f",   "-qq",       "-o", dir.path() + "/trace", "-e", "trace=%file", testsupport::secrexBinary(),
      "read", "secret/tls"};
  options.env = {{"VAULT_ADDR", server.url()}, {"VAULT_TOKEN", "t"}};
  RunResult r = testsupport::run(options);
  // Exit 1 is expected: the throw-away CA is not among the system roots, so verification fails
  // after the lookup.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::ifstream in(dir.path() + "/trace");
  std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The trace must show a lookup of a hash-named ".0" file in the system directory and no open of
  // the whole bundle.
  EXPECT_THAT(trace, testing::ContainsRegex(systemDir + "/[0-9a-f]{8}\\.0"));
  EXPECT_THAT(trace, testing::Not(HasSubstr("ca-certificates.crt")));
}

TEST(Variables, AClientCertificateIsPresentedWhenBothOfItsFilesAreNamed) {
  SKIP_FOR_WINDOWS_BUILD(
      "https with a throw-away certificate authority: the Windows build trusts the Windows certificate store "
      "only");
  TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  testsupport::ClientCert client = testsupport::makeClientCert(ca, dir.path());
  // clientCaFile makes the server require a client certificate signed by the test CA. The run
  // without one fails, with both files it reads, and with the certificate alone it stops on a
  // configuration error.
  VaultServer server(
      {.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile, .clientCaFile = ca.caFile});
  server.putSecret("secret/app", R"({"a":"1"})");
  // Server trust is fixed in every run, so only the client certificate variables change between
  // them.
  Env trust = {{"VAULT_CACERT", ca.caFile}};

  RunResult without = secrexAt(server, {"read", "secret/app"}, trust);
  EXPECT_EQ(without.exitCode, 1);
  Env both = trust;
  both["VAULT_CLIENT_CERT"] = client.certFile;
  both["VAULT_CLIENT_KEY"] = client.keyFile;
  RunResult with = secrexAt(server, {"read", "secret/app"}, both);
  EXPECT_EQ(with.exitCode, 0) << with.err;
  EXPECT_EQ(with.out, "{\n\t\"a\": \"1\"\n}\n");

  Env certOnly = trust;
  certOnly["VAULT_CLIENT_CERT"] = client.certFile;
  RunResult half = secrexAt(server, {"read", "secret/app"}, certOnly);
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_EQ(
      errorLine(half),
      "Error: VAULT_CLIENT_CERT is set but VAULT_CLIENT_KEY is not: a client certificate needs its key");
}

TEST(Variables, TheTlsServerNameIsCheckedAndSentInsteadOfTheAddressHost) {
  SKIP_FOR_WINDOWS_BUILD(
      "https with a throw-away certificate authority: the Windows build trusts the Windows certificate store "
      "only");
  TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path(), "DNS:vault.internal");
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/app", R"({"a":"1"})");
  Env trust = {{"VAULT_CACERT", ca.caFile}};

  RunResult byAddress = secrexAt(server, {"read", "secret/app"}, trust);
  EXPECT_EQ(byAddress.exitCode, 1);  // the certificate is not for 127.0.0.1

  trust["VAULT_TLS_SERVER_NAME"] = "vault.internal";
  server.clearRequests();
  RunResult byName = secrexAt(server, {"read", "secret/app"}, trust);
  EXPECT_EQ(byName.exitCode, 0) << byName.err;
  // The name reached the server in the TLS handshake, while the Host header below still carries
  // the address and port.
  EXPECT_EQ(server.lastServerName(), "vault.internal");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));

  // A name the certificate does not cover fails, so the name is verified, not just sent.
  trust["VAULT_TLS_SERVER_NAME"] = "other.internal";
  EXPECT_EQ(secrexAt(server, {"read", "secret/app"}, trust).exitCode, 1);
}

// The name takes the place of the address's host in the request's URL: a value that is no host
// name (pasted from a URL, with a port or a path) once sent the token to port 443 of another
// host. Such a value is an error before anything is sent.
TEST(Variables, ATlsServerNameThatIsNoHostNameIsRefusedBeforeAnyRequest) {
  // The server speaks plain HTTP, yet each bad name is refused. The value is validated before any
  // connection, not during a TLS handshake.
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  // Each value breaks the host-name rule in its own way: a path slash, a port, a scheme, a path, a
  // space, a bracketed IPv6 address with a port, and an IPv6 address with a zone.
  for (const char* name : {"localhost/", "localhost:443", "https://127.0.0.1", "vault.internal/v1/x",
                           "vault internal", "[::1]:443", "fe80::1%lo"}) {
    RunResult r = secrexAt(server, {"read", "secret/app"}, {{"VAULT_TLS_SERVER_NAME", name}});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, readError("invalid VAULT_TLS_SERVER_NAME \"" + std::string(name) +
                               "\": want a host name or an IP address"))
        << name;
  }
  // ElementsAre() with no matchers matches an empty list: none of the seven runs sent anything.
  EXPECT_THAT(requestLines(server), ElementsAre());
}

// An IP address names the server too, an IPv6 one with or without the brackets of a URL.
TEST(Variables, AnIpAddressServesAsTheTlsServerName) {
  SKIP_FOR_WINDOWS_BUILD(
      "https with a throw-away certificate authority: the Windows build trusts the Windows certificate store "
      "only");
  TempDir dir;
  // The certificate's only subject name is the IPv6 address ::1.
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path(), "IP:::1");
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/app", R"({"a":"1"})");
  Env trust = {{"VAULT_CACERT", ca.caFile}};
  EXPECT_EQ(secrexAt(server, {"read", "secret/app"}, trust).exitCode, 1);  // not for 127.0.0.1
  // The bare and bracketed forms of ::1 must both verify, while Host keeps the IPv4 address the
  // connection used.
  for (const char* name : {"::1", "[::1]"}) {
    trust["VAULT_TLS_SERVER_NAME"] = name;
    server.clearRequests();
    RunResult r = secrexAt(server, {"read", "secret/app"}, trust);
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out, "{\n\t\"a\": \"1\"\n}\n");
    ASSERT_EQ(server.requests().size(), 1u) << name;
    EXPECT_EQ(server.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  }
}

TEST(Variables, ARequestWithoutAnswerEndsAtTheTimeOut) {
  // The server accepts connections but never answers. The retry test below uses true for one that
  // cuts the connection instead.
  MuteServer silent(false);
  // "1" is plain seconds and "300ms" a duration; the error message echoes the value exactly as
  // given.
  for (const char* timeout : {"1", "300ms"}) {
    testsupport::RunOptions options;
    options.args = {"read", "secret/app"};
    options.env = {{"VAULT_ADDR", silent.url()}, {"VAULT_CLIENT_TIMEOUT", timeout}};
    // A limit on the whole run, far above both time-outs, so a client that ignored
    // VAULT_CLIENT_TIMEOUT would fail here instead of hanging.
    options.timeoutSeconds = 20;
    RunResult r = testsupport::run(options);
    EXPECT_EQ(r.exitCode, 1) << timeout;
    EXPECT_EQ(errorLine(r), "Error: Get \"" + silent.url() + "/v1/secret/app\": no complete reply within " +
                                "VAULT_CLIENT_TIMEOUT=" + timeout);
  }
  testsupport::RunOptions bad;
  bad.args = {"read", "secret/app"};
  // A value that is neither a number nor a duration is rejected, and the message shows the
  // accepted forms.
  bad.env = {{"VAULT_ADDR", silent.url()}, {"VAULT_CLIENT_TIMEOUT", "soon"}};
  EXPECT_EQ(errorLine(testsupport::run(bad)),
            "Error: invalid VAULT_CLIENT_TIMEOUT \"soon\": want seconds or a duration such as 30s or 2m");
}

// The first two GETs answer 503. Unset or 0 gives no retry and one request. With 1, both tries hit
// a 503. With 2, the third try succeeds. With 5, it still stops at three requests because success
// ends the retries.
TEST(Variables, RetriesFollowVaultMaxRetries) {
  struct Case {
    std::string retries;  // empty: unset
    int requests;
    bool succeeds;
  };
  const Case cases[] = {{"", 1, false}, {"0", 1, false}, {"1", 2, false}, {"2", 3, true}, {"5", 3, true}};
  for (const Case& c : cases) {
    VaultServer server;
    server.putSecret("secret/app", R"({"a":"1"})");
    // The final 2 limits the scripted 503 to the first two matching requests; later ones get the
    // stored secret.
    server.script("GET", "/v1/secret/app", ScriptedReply{503, {}, R"({"errors":["Vault is sealed"]})"}, 2);
    Env env;
    if (!c.retries.empty()) env["VAULT_MAX_RETRIES"] = c.retries;
    RunResult r = secrexAt(server, {"read", "secret/app"}, env);
    EXPECT_EQ(r.exitCode, c.succeeds ? 0 : 1) << c.retries;
    if (!c.succeeds) {
      // The message comes from the last 503 reply's error list.
      EXPECT_EQ(errorLine(r), "Error: 503 : [Vault is sealed]") << c.retries;
    }
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(c.requests)) << c.retries;
  }
  // 429 on a write, then a connection cut before any reply: both tried again.
  VaultServer server;
  // A single 429 on the write is retried once, so VAULT_MAX_RETRIES=1 is enough for the stored
  // secret to appear.
  server.script("POST", "/v1/secret/app", ScriptedReply{429, {}, R"({"errors":["rate limited"]})"}, 1);
  RunResult write = secrexAt(server, {"write", "secret/app", "k", "v"}, {{"VAULT_MAX_RETRIES", "1"}});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(server.secret("secret/app"), "{\n\t\"k\": \"v\"\n}");
  MuteServer hangsUp(true);
  testsupport::RunOptions options;
  options.args = {"read", "secret/app"};
  options.env = {{"VAULT_ADDR", hangsUp.url()}, {"VAULT_MAX_RETRIES", "2"}};
  RunResult cut = testsupport::run(options);
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_THAT(errorLine(cut), StartsWith("Error: Get \"" + hangsUp.url() + "/v1/secret/app\": "));
  // Three connections: the first try plus two retries, each on a new connection after the previous
  // one was cut.
  EXPECT_EQ(hangsUp.accepted(), 3);
}

}  // namespace
}  // namespace e2e
