// End-to-end tests of the client's side of the protocol: the requests it sends, redirects,
// proxies, TLS, compression and transport failures, observed at a loopback server.
#include <unistd.h>

#include <cstdlib>

#include "e2e.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testsupport::ScriptedReply;
using testsupport::VaultServer;

TEST(Client, SendsTheTokenHeaderAlsoWhenEmpty) {
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  secrexAt(server, {"read", "secret/app"}, {{"VAULT_TOKEN", "s.abc"}});
  secrexAt(server, {"read", "secret/app"});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("X-Vault-Token"), "s.abc");
  EXPECT_EQ(requests[1].header("X-Vault-Token"), "");
  for (const auto& request : requests) {
    EXPECT_FALSE(request.header("Content-Length").has_value());
    EXPECT_THAT(request.header("Accept-Encoding").value_or(""), HasSubstr("gzip"));
    EXPECT_THAT(request.header("User-Agent").value_or(""),
                HasSubstr(testsupport::testingWindowsBuild() ? "WinHTTP" : "libcurl"));
  }
}

TEST(Client, JoinsAddressAndPathAsPlainText) {
  struct Case {
    std::string addrSuffix;
    std::string path;
    std::string target;
  };
  const Case cases[] = {
      {"/", "secret/app", "//v1/secret/app"},
      {"", "secret/a b", "/v1/secret/a%20b"},
      {"/prefix", "secret/app?version=2", "/prefix/v1/secret/app?version=2"},
      {"", "secret/app#fragment", "/v1/secret/app"},
      {"", "-x", "/v1/-x"},
  };
  for (const Case& c : cases) {
    VaultServer server;
    RunResult r = secrexAt(server, {"read", "--", c.path}, {{"VAULT_ADDR", server.url() + c.addrSuffix}});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.path << r.err;
    EXPECT_EQ(requests[0].target, c.target);
  }
}

TEST(Client, RejectsBadAddressesBeforeSendingAnything) {
  struct Case {
    std::string addr;
    std::string message;
  };
  const Case cases[] = {
      {"127.0.0.1:8200",
       "parse \"127.0.0.1:8200/v1/secret/app\": first path segment in URL cannot contain colon"},
      {"ftp://127.0.0.1", "Get \"ftp://127.0.0.1/v1/secret/app\": unsupported protocol scheme \"ftp\""},
      {"localhost:8200", "Get \"localhost:8200/v1/secret/app\": unsupported protocol scheme \"localhost\""},
      {"http://[::1", "parse \"http://[::1/v1/secret/app\": missing ']' in host"},
      {"http://127.0.0.1:port",
       "parse \"http://127.0.0.1:port/v1/secret/app\": invalid port \":port\" after host"},
      {"http://bad host", "parse \"http://bad host/v1/secret/app\": invalid character \" \" in host name"},
      {"http://h\r\nX: y",
       "parse \"http://h\\r\\nX: y/v1/secret/app\": net/url: invalid control character in URL"},
      {"http://127.0.0.1/%zz", "parse \"http://127.0.0.1/%zz/v1/secret/app\": invalid URL escape \"%zz\""},
      {"", "Get \"/v1/secret/app\": unsupported protocol scheme \"\""},
  };
  for (const Case& c : cases) {
    RunResult r = testsupport::secrex({"read", "secret/app"}, {{"VAULT_ADDR", c.addr}});
    EXPECT_EQ(r.exitCode, 1) << c.addr;
    // An empty VAULT_ADDR counts as unset: the default address is used.
    if (c.addr.empty()) {
      EXPECT_THAT(errorLine(r), StartsWith("Error: Get \"http://127.0.0.1:8200/v1/secret/app\": "));
      continue;
    }
    EXPECT_EQ(errorLine(r), "Error: " + c.message) << c.addr;
  }
}

TEST(Client, TokenWithLineBreakIsRefusedAndNothingIsSent) {
  VaultServer server;
  RunResult r = secrexAt(server, {"read", "secret/app"}, {{"VAULT_TOKEN", "t\r\nX-Injected: 1"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(errorLine(r), "Error: Get \"" + server.url() +
                              "/v1/secret/app\": invalid header field value for \"X-Vault-Token\"");
  EXPECT_TRUE(server.requests().empty());
}

TEST(Client, UnreachableServerIsATransportErrorWithThePasswordMasked) {
  int port;
  {
    VaultServer closed;
    port = closed.port();
  }
  std::string addr = "http://user:hunter2@127.0.0.1:" + std::to_string(port);
  RunResult r = testsupport::secrex({"read", "secret/app"}, {{"VAULT_ADDR", addr}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(errorLine(r), StartsWith("Error: Get \"http://user:***@127.0.0.1:" + std::to_string(port) +
                                       "/v1/secret/app\": "));
  EXPECT_THAT(r.err, testing::Not(HasSubstr("hunter2")));
}

TEST(Client, FollowsRedirectsKeepingTheTokenOnlyForTheSameServer) {
  VaultServer first, other;
  first.putSecret("secret/new", R"({"where":"first"})");
  other.putSecret("secret/elsewhere", R"({"where":"other"})");
  first.script("GET", "/v1/secret/old", ScriptedReply{301, {{"Location", "/v1/secret/new"}}, ""});
  first.script("GET", "/v1/secret/away",
               ScriptedReply{307, {{"Location", other.url() + "/v1/secret/elsewhere"}}, ""});

  RunResult same = secrexAt(first, {"read", "secret/old"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(same.out, "{\n\t\"where\": \"first\"\n}\n");
  auto requests = first.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/v1/secret/new");
  EXPECT_EQ(requests[1].header("X-Vault-Token"), "tok");
  EXPECT_EQ(requests[1].header("Referer"), first.url() + "/v1/secret/old");

  RunResult away = secrexAt(first, {"read", "secret/away"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(away.out, "{\n\t\"where\": \"other\"\n}\n");
  auto otherRequests = other.requests();
  ASSERT_EQ(otherRequests.size(), 1u);
  EXPECT_EQ(otherRequests[0].method, "GET");
  EXPECT_FALSE(otherRequests[0].header("X-Vault-Token").has_value());
  EXPECT_EQ(otherRequests[0].header("Referer"), first.url() + "/v1/secret/away");
}

TEST(Client, StopsAfterTenRedirects) {
  VaultServer server;
  server.script("GET", "/v1/secret/loop", ScriptedReply{302, {{"Location", "/v1/secret/loop"}}, ""});
  RunResult r = secrexAt(server, {"read", "secret/loop"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(errorLine(r), "Error: Get \"" + server.url() + "/v1/secret/loop\": stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST(Client, RedirectWithoutLocationIsTheAnswer) {
  VaultServer server;
  server.script("GET", "/v1/secret/x", ScriptedReply{302, {}, R"({"errors":["moved"]})"});
  RunResult r = secrexAt(server, {"read", "secret/x"});
  EXPECT_EQ(errorLine(r), "Error: 302 : [moved]");
}

TEST(Client, DecodesGzipReplies) {
  VaultServer server;
  server.script("GET", "/v1/secret/z",
                ScriptedReply{200,
                              {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}},
                              testsupport::gzipText(R"({"data":{"zipped":"yes"}})")});
  RunResult r = secrexAt(server, {"read", "secret/z"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n\t\"zipped\": \"yes\"\n}\n");
}

TEST(Client, UsesTheProxyForOtherHostsButNeverForLoopback) {
  VaultServer proxy;
  proxy.putSecret("secret/app", R"({"via":"proxy"})");
  // A remote address goes through the proxy, which sees the absolute URL.
  RunResult remote = testsupport::secrex(
      {"read", "secret/app"}, {{"VAULT_ADDR", "http://vault.example:8200"}, {"http_proxy", proxy.url()}});
  EXPECT_EQ(remote.out, "{\n\t\"via\": \"proxy\"\n}\n") << remote.err;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://vault.example:8200/v1/secret/app");

  // HTTP_PROXY wins over http_proxy; a dead proxy is never asked for a loopback address.
  VaultServer direct;
  direct.putSecret("secret/app", R"({"via":"direct"})");
  RunResult local = secrexAt(direct, {"read", "secret/app"},
                             {{"HTTP_PROXY", "http://127.0.0.1:1"}, {"http_proxy", proxy.url()}});
  EXPECT_EQ(local.out, "{\n\t\"via\": \"direct\"\n}\n") << local.err;
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(Client, ProxyFromTheDotEnvFileCounts) {
  VaultServer proxy;
  proxy.putSecret("secret/app", R"({"via":"proxy"})");
  testsupport::TempDir dir;
  dir.write(".env", "HTTP_PROXY=" + proxy.url() + "\nVAULT_ADDR=http://vault.example:8200\n");
  RunResult r = testsupport::secrex({"read", "secret/app"}, {}, dir.path());
  EXPECT_EQ(r.out, "{\n\t\"via\": \"proxy\"\n}\n") << r.err;
}

TEST(Client, TrustsTheCertificateAuthorityNamedBySslCertFile) {
  SKIP_FOR_WINDOWS_BUILD(
      "https with a throw-away certificate authority: the Windows build trusts the Windows certificate store "
      "only");
  testsupport::TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  VaultServer server({.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile});
  server.putSecret("secret/tls", R"({"secure":"yes"})");
  ASSERT_THAT(server.url(), StartsWith("https://"));

  RunResult trusted = secrexAt(server, {"read", "secret/tls"}, {{"SSL_CERT_FILE", ca.caFile}});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
  EXPECT_EQ(trusted.out, "{\n\t\"secure\": \"yes\"\n}\n");

  RunResult untrusted =
      secrexAt(server, {"read", "secret/tls"}, {{"SSL_CERT_FILE", dir.path() + "/none.pem"}});
  EXPECT_EQ(untrusted.exitCode, 1);
  EXPECT_THAT(errorLine(untrusted), StartsWith("Error: Get \"" + server.url() + "/v1/secret/tls\": "));
  EXPECT_EQ(untrusted.out, "");
}

// The TLS library's reasons are told in words, also where the program loads their texts only once
// a failure needs them.
TEST(Client, TlsFailuresGiveTheirReasonInWords) {
  SKIP_FOR_WINDOWS_BUILD("the reasons of OpenSSL, which the Windows build does not use");
  VaultServer server;  // plain http: the handshake gets an HTTP answer
  std::string address = "https://127.0.0.1:" + std::to_string(server.port());
  RunResult r = secrexAt(server, {"read", "secret/app"}, {{"VAULT_ADDR", address}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(errorLine(r), StartsWith("Error: Get \"" + address + "/v1/secret/app\": "));
  EXPECT_THAT(errorLine(r), HasSubstr("SSL routines::"));
  EXPECT_THAT(errorLine(r), testing::Not(HasSubstr("reason(")));
}

TEST(Client, LoadsTheHttpLibraryOnlyWhenARequestIsMade) {
  SKIP_FOR_WINDOWS_BUILD(
      "libcurl and the Linux loader (WinHTTP: Platform.TheWindowsBuildLoadsWinHttpOnlyWhenARequestIsMade)");
  VaultServer server;
  // The dynamic loader reports every library it opens when LD_DEBUG=files is set.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"read", "--help"}, {"read"}}) {
    RunResult r = secrexAt(server, args, {{"LD_DEBUG", "files"}});
    EXPECT_THAT(r.err, testing::Not(HasSubstr("libcurl"))) << testing::PrintToString(args);
  }
  RunResult read = secrexAt(server, {"read", "secret/app"}, {{"LD_DEBUG", "files"}});
  if (secrexIsStatic())
    EXPECT_THAT(read.err, testing::Not(HasSubstr("file=")));  // linked in: nothing is loaded, on any path
  else
    EXPECT_THAT(read.err, HasSubstr("libcurl"));
}

TEST(Client, MissingHttpLibraryIsAClearError) {
  SKIP_FOR_WINDOWS_BUILD("libcurl and the Linux loader; WinHTTP is part of Windows");
  if (secrexIsStatic()) GTEST_SKIP() << "the HTTP library is linked into this secrex: it cannot be missing";
  // Hide the library behind an empty file in a private mount namespace.
  testsupport::RunOptions options;
  options.program = "/usr/bin/unshare";
  options.args = {
      "-m", "/bin/sh", "-c",
      "for f in /usr/lib/*/libcurl.so.4 /lib/*/libcurl.so.4; do mount --bind /dev/null \"$f\" || exit 77; "
      "done; exec \"$0\" read secret/app",
      testsupport::secrexBinary()};
  RunResult r = testsupport::run(options);
  if (r.exitCode == 77 || r.err.find("unshare:") != std::string::npos)
    GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(errorLine(r),
              StartsWith("Error: Get \"http://127.0.0.1:8200/v1/secret/app\": cannot load the HTTP "
                         "library: "));
}

TEST(Client, SpeaksHttp2WhenTheServerOffersIt) {
  SKIP_FOR_WINDOWS_BUILD("WinHTTP under Wine speaks HTTP/1.1 only");
  if (::access("/usr/sbin/nghttpd", X_OK) != 0) {
    if (std::getenv("CI")) FAIL() << "nghttpd (package nghttp2-server) is missing";
    GTEST_SKIP() << "nghttpd (package nghttp2-server) is not installed";
  }
  testsupport::TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  // nghttpd serves files over HTTP/2 only: a read that succeeds has spoken HTTP/2.
  dir.write("www/v1/secret/h2", R"({"data":{"protocol":"h2"}})");
  int port;
  {
    VaultServer probe;
    port = probe.port();
  }
  const std::string p = std::to_string(port);
  testsupport::RunOptions options;
  options.program = "/bin/bash";
  options.args = {"-c",
                  "/usr/sbin/nghttpd -a 127.0.0.1 -d \"$1/www\" " + p +
                      " \"$2\" \"$3\" >/dev/null 2>&1 & server=$!; "
                      "for i in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/" +
                      p +
                      ") 2>/dev/null && break; sleep 0.02; done; "
                      "\"$0\" read secret/h2; status=$?; kill $server; exit $status",
                  testsupport::secrexBinary(),
                  dir.path(),
                  ca.keyFile,
                  ca.certFile};
  options.env = {{"VAULT_ADDR", "https://127.0.0.1:" + p}, {"SSL_CERT_FILE", ca.caFile}};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n\t\"protocol\": \"h2\"\n}\n");
}

}  // namespace
}  // namespace e2e
