// End-to-end tests against servers that misbehave, by mistake or on purpose: redirects that would
// turn a write into a read, carry a secret to another server or drop from https to plain http;
// text meant to act on the user's terminal; replies that never end, or never come. Each ends in
// an error that says what happened, and nothing is lost on the way: no write is reported done
// that was not, and no secret goes where it was not sent.
#include <string>
#include <vector>

#include "e2e.h"
#include "support/raw_server.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testsupport::RawConnection;
using testsupport::RawServer;
using testsupport::ScriptedReply;
using testsupport::ServerOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

using Lines = std::vector<std::string>;

TEST(HostileServer, ARedirectThatWouldTurnAWriteIntoAReadIsAnError) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
    int status;
  };
  const Case cases[] = {
      {{"write", "secret/app", "k", "v"}, "POST", 301},  {{"write", "secret/app", "k", "v"}, "POST", 302},
      {{"write", "secret/app", "k", "v"}, "POST", 303},  {{"delete", "secret/app", "user"}, "DELETE", 302},
      {{"delete", "secret/app", "user"}, "DELETE", 303},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    VaultServer server;
    server.putSecret("secret/app", R"({"user":"alice"})");
    server.script(c.method, "/v1/secret/app",
                  ScriptedReply{c.status, {{"Location", "/v1/secret/moved"}}, ""});
    // The read that the redirect would make of the write answers as a write's success does.
    server.script("GET", "/v1/secret/moved", ScriptedReply{204, {}, ""});
    RunResult r = secrexAt(server, c.args);
    EXPECT_EQ(r.exitCode, 1);
    std::string word = c.method == "POST" ? "Post" : "Delete";
    EXPECT_EQ(errorLine(r), "Error: " + word + " \"" + server.url() +
                                "/v1/secret/app\": the server redirected the write with " +
                                std::to_string(c.status) + " to \"" + server.url() +
                                "/v1/secret/moved\", which would turn it into a read; nothing was written");
    EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/app", c.method + " /v1/secret/app"}));
    EXPECT_EQ(server.secret("secret/app"), R"({"user":"alice"})");
  }
}

TEST(HostileServer, A307Or308WriteOnTheSameServerIsSentAgainWithItsBody) {
  for (int status : {307, 308}) {
    VaultServer server;
    server.script("POST", "/v1/secret/app", ScriptedReply{status, {{"Location", "/v1/secret/moved"}}, ""});
    RunResult r = secrexAt(server, {"write", "secret/app", "k", "v"}, {{"VAULT_TOKEN", "tok"}});
    EXPECT_EQ(r.exitCode, 0) << status << r.err;
    EXPECT_EQ(requestLines(server),
              (Lines{"GET /v1/secret/app", "POST /v1/secret/app", "POST /v1/secret/moved"}))
        << status;
    EXPECT_EQ(server.secret("secret/moved"), "{\n\t\"k\": \"v\"\n}") << status;
    EXPECT_EQ(server.requests().back().header("X-Vault-Token"), "tok") << status;
  }
}

TEST(HostileServer, NoSecretGoesToAnotherServerAndNothingGoesFromHttpsToPlainHttp) {
  TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  const ServerOptions tls{.tls = true, .certFile = ca.certFile, .keyFile = ca.keyFile};
  VaultServer secure(tls), otherSecure(tls), plain, otherPlain;
  const std::string localhostPlain = "http://localhost:" + std::to_string(plain.port());

  struct Case {
    const char* name;
    VaultServer* from;
    std::string method;  // redirected
    int status;
    std::string to;       // the Location, an absolute URL
    VaultServer* target;  // the server `to` names; it sees nothing unless the redirect is followed
    std::string refusal;  // after `the server redirected ...`; empty: followed
  };
  const std::string write = "the write with ", read = "the request with ";
  const Case cases[] = {
      {"write, 307 from https to http", &secure, "POST", 307, plain.url() + "/v1/secret/to", &plain,
       write + "307 to \"" + plain.url() + "/v1/secret/to\", from https to plain http; nothing was written"},
      {"write, 308 to another https server", &secure, "POST", 308, otherSecure.url() + "/v1/secret/to",
       &otherSecure,
       write + "308 to \"" + otherSecure.url() +
           "/v1/secret/to\", another server than the one the secret was meant for; nothing was written"},
      {"write, 307 to another http server", &plain, "POST", 307, otherPlain.url() + "/v1/secret/to",
       &otherPlain,
       write + "307 to \"" + otherPlain.url() +
           "/v1/secret/to\", another server than the one the secret was meant for; nothing was written"},
      {"write, 307 to another name of the same server", &plain, "POST", 307, localhostPlain + "/v1/secret/to",
       &plain,
       write + "307 to \"" + localhostPlain +
           "/v1/secret/to\", another server than the one the secret was meant for; nothing was written"},
      {"read, 302 from https to http", &secure, "GET", 302, plain.url() + "/v1/secret/to", &plain,
       read + "302 to \"" + plain.url() + "/v1/secret/to\", from https to plain http; not followed"},
      {"read, 307 from https to http", &secure, "GET", 307, plain.url() + "/v1/secret/to", &plain,
       read + "307 to \"" + plain.url() + "/v1/secret/to\", from https to plain http; not followed"},
      {"read, 302 to another https server", &secure, "GET", 302, otherSecure.url() + "/v1/secret/to",
       &otherSecure, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Windows build trusts the Windows certificate store only, not the throw-away authority.
    if (testsupport::testingWindowsBuild() && (c.from == &secure || c.from == &otherSecure)) continue;
    for (VaultServer* s : {&secure, &otherSecure, &plain, &otherPlain}) {
      s->putSecret("secret/to", R"({"at":"to"})");
      s->clearRequests();
    }
    c.from->script(c.method, "/v1/secret/from", ScriptedReply{c.status, {{"Location", c.to}}, ""}, 1);
    std::vector<std::string> args = {"read", "secret/from"};
    if (c.method == "POST") args = {"write", "secret/from", "k", "the secret"};
    RunResult r = secrexAt(*c.from, args, {{"SSL_CERT_FILE", ca.caFile}, {"VAULT_TOKEN", "tok"}});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "{\n\t\"at\": \"to\"\n}\n");
      ASSERT_EQ(c.target->requests().size(), 1u);
      EXPECT_FALSE(c.target->requests()[0].header("X-Vault-Token"));
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(errorLine(r), "Error: " + std::string(c.method == "POST" ? "Post" : "Get") + " \"" +
                                c.from->url() + "/v1/secret/from\": the server redirected " + c.refusal);
    Lines sent = {c.method + " /v1/secret/from"};
    if (c.method == "POST") sent.insert(sent.begin(), "GET /v1/secret/from");
    EXPECT_EQ(requestLines(*c.from), sent);
    if (c.target != c.from) {
      EXPECT_TRUE(c.target->requests().empty());
    }
    EXPECT_EQ(c.target->secret("secret/to"), R"({"at":"to"})");
    EXPECT_FALSE(c.from->secret("secret/from"));
  }
}

TEST(HostileServer, ServerTextIsShownWithItsControlCharactersEscapedAndCut) {
  // A window title, a cleared screen and a line that pretends to be secrex's own, then a
  // multi-line layout that stays as it is.
  const std::string nasty = "\x1b]0;owned\a\x1b[2J\rError: forged\n\t* second line";
  const std::string shown = "\\x1b]0;owned\\a\\x1b[2J\\rError: forged\n\t* second line";
  const std::string nastyJson = R"(\u001b]0;owned\u0007\u001b[2J\rError: forged\n\t* second line)";
  const std::string huge(64 << 20, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string method, path;
    ScriptedReply reply;
    std::string message;  // the whole message after "Error: "
  };
  const Case cases[] = {
      {"read refused",
       {"read", "secret/app"},
       "GET",
       "/v1/secret/app",
       {403, {}, R"({"errors":[")" + nastyJson + R"("]})"},
       "403 : [" + shown + "]"},
      {"write refused",
       {"write", "secret/app", "k", "v"},
       "POST",
       "/v1/secret/app",
       {400, {}, nasty + "\x7f\xff"},
       "400 : " + shown + "\\x7f\\xff"},
      {"write refused at length",
       {"write", "secret/app", "k", "v"},
       "POST",
       "/v1/secret/app",
       {400, {}, huge},
       "400 : " + huge.substr(0, 4096) + "... (" + std::to_string(huge.size() - 4096) + " more bytes)"},
      {"mount lookup refused",
       {"read", "kv/app"},
       "GET",
       "/v1/sys/internal/ui/mounts/kv/app",
       {403, {}, R"({"errors":[")" + nastyJson + R"("]})"},
       "kv/app is on a versioned key/value mount, but its mount could not be looked up: 403 : [" + shown +
           "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VaultServer server({.versionedMounts = {"kv/"}});
    server.putSecret("secret/app", R"({"user":"alice"})");
    server.script(c.method, c.path, c.reply);
    RunResult r = secrexAt(server, c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("Error: " + c.message + "\nUsage:\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("\x1b")));
    EXPECT_THAT(r.err, Not(HasSubstr("\r")));
    EXPECT_LT(r.err.size(), 8192u);
    EXPECT_EQ(server.secret("secret/app"), R"({"user":"alice"})");
  }
}

TEST(HostileServer, APasswordInAnAddressThatDoesNotParseIsNotShown) {
  struct Case {
    const char* name;
    std::string addr;
    std::string message;
  };
  const Case cases[] = {
      {"a bad port", "http://user:hunter2@127.0.0.1:bad",
       R"(parse "http://user:***@127.0.0.1:bad/v1/secret/app": invalid port ":bad" after host)"},
      {"a bad host", "http://user:hunter2@bad host",
       R"(parse "http://user:***@bad host/v1/secret/app": invalid character " " in host name)"},
      {"a control character", "http://user:hunter2@host\t",
       R"(parse "http://user:***@host\t/v1/secret/app": net/url: invalid control character in URL)"},
      {"a bad escape in the password", "http://user:hunter%zz2@host",
       R"(parse "http://user:***@host/v1/secret/app": invalid URL escape "***")"},
  };
  for (const Case& c : cases) {
    RunResult r = testsupport::secrex({"read", "secret/app"}, {{"VAULT_ADDR", c.addr}});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(errorLine(r), "Error: " + c.message) << c.name;
    EXPECT_THAT(r.err, Not(HasSubstr("hunter"))) << c.name;
  }
  // The same for a redirect's Location.
  VaultServer server;
  server.script("GET", "/v1/secret/app", ScriptedReply{302, {{"Location", "http://u:hunter2@other:x/"}}, ""});
  RunResult r = secrexAt(server, {"read", "secret/app"});
  EXPECT_EQ(errorLine(r),
            "Error: Get \"" + server.url() +
                R"(/v1/secret/app": parse "http://u:***@other:x/": invalid port ":x" after host)");
  EXPECT_THAT(r.err, Not(HasSubstr("hunter")));
}

// The head of a reply of status 200 with these fields.
std::string replyHead(const std::string& fields) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + fields + "\r\n";
}

TEST(HostileServer, ARequestThatHearsNothingForTheStallTimeIsGivenUp) {
  const std::string reply = R"({"data":{"k":"v"}})";
  // Only part of the body, then silence.
  RawServer half([&](RawConnection& connection) {
    connection.send(replyHead("Content-Length: " + std::to_string(reply.size()) + "\r\n") +
                    reply.substr(0, 9));
    connection.awaitClose();
  });
  // The whole reply, a byte at a time, over more than twice the stall time: a slow server that
  // keeps sending is not cut off.
  RawServer trickle([&](RawConnection& connection) {
    connection.send(replyHead("Content-Length: " + std::to_string(reply.size()) + "\r\n"));
    for (char c : reply)
      if (!connection.pause(std::chrono::milliseconds(150)) || !connection.send(std::string(1, c))) return;
    connection.awaitClose();
  });
  testsupport::MuteServer mute(false);
  struct Case {
    const char* name;
    std::string url;
    bool succeeds;
  };
  const Case cases[] = {
      {"accepts and never answers", mute.url(), false},
      {"stops in the middle of the body", half.url(), false},
      {"sends slowly but never stops for long", trickle.url(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RunOptions options;
    options.args = {"read", "secret/app"};
    // SECREX_TEST_STALL_SECONDS stands in for the 60 seconds that users get.
    options.env = {{"VAULT_ADDR", c.url}, {"SECREX_TEST_STALL_SECONDS", "1"}};
    options.timeoutSeconds = 20;
    RunResult r = testsupport::run(options);
    ASSERT_FALSE(r.timedOut);
    if (c.succeeds) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "{\n\t\"k\": \"v\"\n}\n");
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(errorLine(r),
              "Error: Get \"" + c.url + "/v1/secret/app\": the server sent nothing for 1 second");
  }
}

TEST(HostileServer, RepliesAreCappedBeforeMemoryRunsOut) {
  SKIP_FOR_WINDOWS_BUILD("memory limits set with prlimit, which Wine cannot start under");
  // Decodes to 64 MiB from 64 KiB on the wire.
  const std::string bombText = R"({"data":{"k":")" + std::string(64 << 20, 'a') + R"("}})";
  VaultServer server;
  server.script("GET", "/v1/secret/bomb",
                ScriptedReply{200,
                              {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}},
                              testsupport::gzipText(bombText)});
  // Just below the test's limit of 1 MiB, after decoding.
  const std::string fitting((1 << 20) - 100, 'b');
  const std::string fits = R"({"data":{"k":")" + fitting + R"("}})";
  server.script("GET", "/v1/secret/fits",
                ScriptedReply{200,
                              {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}},
                              testsupport::gzipText(fits)});
  // Says 1 TiB is coming, sends a few bytes and waits.
  RawServer liar([](RawConnection& connection) {
    connection.send(replyHead("Content-Length: 1099511627776\r\n") + R"({"data":{}})");
    connection.awaitClose();
  });
  // A chunked body that never ends.
  RawServer endless([](RawConnection& connection) {
    if (!connection.send(replyHead("Transfer-Encoding: chunked\r\n") + "1\r\n[\r\n")) return;
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    while (connection.send(chunk)) {
    }
  });
  struct Case {
    const char* name;
    std::string url, path;
    std::optional<std::string> limit;  // SECREX_TEST_REPLY_LIMIT
    std::string error;                 // empty: succeeds
  };
  const Case cases[] = {
      {"a gzip bomb", server.url(), "secret/bomb", "1048576", "the reply is larger than 1 MiB"},
      {"an endless chunked body", endless.url(), "secret/app", "1048576", "the reply is larger than 1 MiB"},
      {"a Content-Length of 1 TiB", liar.url(), "secret/app", std::nullopt,
       "the reply is larger than 1 GiB (Content-Length 1099511627776)"},
      {"a reply within the limit", server.url(), "secret/fits", "1048576", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 128 MiB of address space is plenty for secrex, and less than the bomb's decoded size.
    testsupport::RunOptions options;
    options.program = "prlimit";
    options.args = {"--as=" + std::to_string(128 << 20), testsupport::secrexBinary(), "read", c.path};
    options.env = {{"VAULT_ADDR", c.url}, {"SECREX_TEST_REPLY_LIMIT", c.limit}};
    options.timeoutSeconds = 20;
    RunResult r = testsupport::run(options);
    ASSERT_FALSE(r.timedOut);
    if (c.error.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 500);
      EXPECT_TRUE(r.out == "{\n\t\"k\": \"" + fitting + "\"\n}\n") << r.err.substr(0, 500);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(errorLine(r), "Error: Get \"" + c.url + "/" + "v1/" + c.path + "\": " + c.error);
  }
}

}  // namespace
}  // namespace e2e
