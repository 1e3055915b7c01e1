// End-to-end tests of `secrex password`: a random password made and stored on first use, the
// stored one printed on every later use, and nothing made when the path holds something else.
#include "e2e.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedReply;
using testsupport::VaultServer;

// The error report of a failed `password`.
std::string passwordError(const std::string& message) {
  return errorReport("password <path>", message);
}

using Lines = std::vector<std::string>;

TEST(Password, FirstUseStoresANewPasswordAndLaterUsesPrintTheSame) {
  VaultServer server;
  RunResult first = secrexAt(server, {"password", "secret/db"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  ASSERT_EQ(first.out.size(), 45u) << first.out;
  EXPECT_EQ(first.out.back(), '\n');
  std::string password = first.out.substr(0, 44);
  // URL-safe base64 of 32 bytes: 43 characters of the alphabet and one "=".
  EXPECT_THAT(password, testing::MatchesRegex("[A-Za-z0-9_-]{43}="));
  // On a version 1 mount the password is read back after the write: another run may have stored
  // its own over it.
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/db", "POST /v1/secret/db", "GET /v1/secret/db"}));
  RecordedRequest post = server.requests()[1];
  EXPECT_EQ(post.body, "{\n\t\"PASSWORD\": \"" + password + "\"\n}");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("X-Vault-Token"), "tok");

  server.clearRequests();
  RunResult second = secrexAt(server, {"password", "secret/db"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/db"}));

  RunResult elsewhere = secrexAt(server, {"password", "secret/other"});
  EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.out, first.out);
}

TEST(Password, APasswordStoredByAnotherToolIsPrintedAsStoredAndOtherKeysAreLeftAlone) {
  VaultServer server;
  const std::string stored = R"({"PASSWORD":"hunter2 \"q\" caf\u00e9\n","user":"app","port":5432})";
  server.putSecret("secret/db", stored);
  RunResult r = secrexAt(server, {"password", "secret/db"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hunter2 \"q\" caf\xC3\xA9\n\n");
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/db"}));
  EXPECT_EQ(server.secret("secret/db"), stored);
}

TEST(Password, FailuresPrintNoPasswordAndStoreNothingNew) {
  struct Case {
    std::string name;
    std::string method;
    ScriptedReply reply;
    std::string message;
    Lines requests;
  };
  const std::string denied = R"({"errors":["permission denied"]})";
  const Case cases[] = {
      {"no PASSWORD entry",
       "GET",
       {200, {}, R"({"data":{"user":"app"}})"},
       "secret secret/db has no string PASSWORD entry",
       {"GET /v1/secret/db"}},
      {"PASSWORD not a string",
       "GET",
       {200, {}, R"({"data":{"PASSWORD":12345}})"},
       "secret secret/db has no string PASSWORD entry",
       {"GET /v1/secret/db"}},
      {"empty secret",
       "GET",
       {204, {}, ""},
       "secret secret/db has no string PASSWORD entry",
       {"GET /v1/secret/db"}},
      {"read refused", "GET", {403, {}, denied}, "403 : [permission denied]", {"GET /v1/secret/db"}},
      {"new password refused",
       "POST",
       {403, {}, denied},
       "403 : " + denied,
       {"GET /v1/secret/db", "POST /v1/secret/db"}},
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.script(c.method, "/v1/secret/db", c.reply);
    RunResult r = secrexAt(server, {"password", "secret/db"});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, passwordError(c.message)) << c.name;
    EXPECT_EQ(requestLines(server), c.requests) << c.name;
    EXPECT_EQ(server.secret("secret/db"), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace e2e
