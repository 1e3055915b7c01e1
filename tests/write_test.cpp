// End-to-end tests of `secrex write` and `secrex delete`: the read-change-write of a whole secret,
// the exact requests sent, and what is left on the server when a step fails.
#include "e2e.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedReply;
using testsupport::VaultServer;

// The usage line of each command, which errorReport puts into the expected standard error; the
// failure table below picks one by the command name in its first argument.
const std::string kWriteUse = "write <path> <key> [value]";
const std::string kDeleteUse = "delete <path> <key>";

using Lines = std::vector<std::string>;

// No secret is stored, so the GET finds nothing and the command still goes on to POST a new secret
// holding only the given key.
TEST(Write, CreatesTheSecretWhenThePathDoesNotExist) {
  VaultServer server;
  // The two words after the value are not an error: the test expects exit 0, silence on both
  // streams and a body holding "user" alone.
  RunResult r =
      secrexAt(server, {"write", "secret/app", "user", "alice", "ignored", "too"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The read always comes first, even when there is nothing to keep, and is followed by exactly
  // one write.
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/app", "POST /v1/secret/app"}));
  RecordedRequest post = server.requests()[1];
  // The body is the writer's layout: a tab before each entry and no newline after the closing
  // brace.
  EXPECT_EQ(post.body, "{\n\t\"user\": \"alice\"\n}");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("Content-Length"), std::to_string(post.body.size()));
  EXPECT_EQ(post.header("X-Vault-Token"), "tok");
  EXPECT_EQ(server.secret("secret/app"), post.body);
}

// With no value argument, the value comes from standard input exactly as given: a trailing newline
// is kept, an empty input gives an empty string, and control characters, quotes, backslashes and
// NUL reach the JSON only as escapes.
TEST(Write, TakesTheValueFromStandardInputByteForByte) {
  struct Case {
    std::string input;
    std::string written;  // the value as the JSON writer puts it
  };
  const Case cases[] = {
      {"alice\n", R"("alice\n")"},
      {"", R"("")"},
      {"two\r\nlines\twith \"quotes\" and \\", R"("two\r\nlines\twith \"quotes\" and \\")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      // More than one read's worth, so the value is put together from several pieces.
      {std::string(200000, 'x') + "\n", "\"" + std::string(200000, 'x') + "\\n\""},
  };
  for (const Case& c : cases) {
    VaultServer server;
    // The last argument is fed to the program as its standard input.
    RunResult r = secrexAt(server, {"write", "secret/app", "user"}, {}, "", c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The streamed text only labels a failure, cut to 40 characters so the 200000-character case
    // does not flood the log.
    EXPECT_EQ(server.secret("secret/app"), "{\n\t\"user\": " + c.written + "\n}") << c.written.substr(0, 40);
  }
}

// The stored secret has its keys out of order, nested values, the replaced key holding an object,
// an integer wider than 64 bits and a number below the smallest double. The rewrite must sort the
// keys and keep every other value.
TEST(Write, KeepsEveryOtherEntryAsItCameAndReplacesTheKeyWhateverItHeld) {
  VaultServer server;
  // 12345678901234567890123 is above 2^64 (about 1.8e19), and 1e-400 underflows a double to zero,
  // so both come back exactly only if their text is kept.
  server.putSecret("secret/app", R"({"b":{"n":[1,true,null]},"a":"1","key":{"was":"an object"},)"
                                 R"("big":12345678901234567890123,"f":1.5e300,"off":false,"tiny":1e-400})");
  RunResult r = secrexAt(server, {"write", "secret/app", "key", "new"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The stored order was b, a, key, big, f, off, tiny; the written order is a, b, big, f, key,
  // off, tiny, with nested arrays and objects indented one tab per level.
  EXPECT_EQ(server.secret("secret/app"),
            "{\n"
            "\t\"a\": \"1\",\n"
            "\t\"b\": {\n"
            "\t\t\"n\": [\n"
            "\t\t\t1,\n"
            "\t\t\ttrue,\n"
            "\t\t\tnull\n"
            "\t\t]\n"
            "\t},\n"
            "\t\"big\": 12345678901234567890123,\n"
            "\t\"f\": 1.5e+300,\n"  // in the writer's form; a double holds it exactly
            "\t\"key\": \"new\",\n"
            "\t\"off\": false,\n"
            "\t\"tiny\": 1e-400\n"
            "}");
}

// Only the GET reaches the server: the failed read of standard input stops the command before any
// POST, so the stored secret is left as it was.
TEST(Write, UnreadableStandardInputWritesNothing) {
  SKIP_FOR_WINDOWS_BUILD("a directory as standard input, which Wine cannot tell from other failed reads");
  VaultServer server;
  server.putSecret("secret/app", R"({"user":"alice"})");
  // A directory as standard input: it opens, but every read of it fails.
  testsupport::RunOptions options;
  options.program = "/bin/sh";
  // The shell gets the secrex binary as $0 and redirects standard input from "/". Because of exec,
  // the exit code seen is that of secrex, not of the shell.
  options.args = {"-c", "exec \"$0\" write secret/app user < /", testsupport::secrexBinary()};
  options.env = {{"VAULT_ADDR", server.url()}};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, errorReport(kWriteUse, "read standard input: is a directory"));
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/app"}));
  EXPECT_EQ(server.secret("secret/app"), R"({"user":"alice"})");
}

// Only the POST is redirected. The program must send the POST again to the Location, keeping its
// body and headers, rather than switch to a GET.
TEST(Write, PostRedirectedWith307IsSentAgainWithItsBody) {
  VaultServer server;
  server.script("POST", "/v1/secret/x", ScriptedReply{307, {{"Location", "/v1/secret/y"}}, ""}, 1);
  RunResult r = secrexAt(server, {"write", "secret/x", "k", "v"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/x", "POST /v1/secret/x", "POST /v1/secret/y"}));
  RecordedRequest resent = server.requests()[2];
  EXPECT_EQ(resent.body, "{\n\t\"k\": \"v\"\n}");
  EXPECT_EQ(resent.header("Content-Type"), "application/json");
  EXPECT_EQ(resent.header("X-Vault-Token"), "tok");
  EXPECT_EQ(server.secret("secret/y"), resent.body);
  // Nothing is stored at the first path, since the server answered it only with the redirect.
  EXPECT_EQ(server.secret("secret/x"), std::nullopt);
}

// Removing the only key sends a DELETE instead of a POST of an empty object. The DELETE has no
// body and no Content-Length header, but it still carries Content-Type and the token.
TEST(Delete, RemovingTheLastKeyDeletesTheSecret) {
  VaultServer server;
  server.putSecret("secret/app", R"({"user":"alice"})");
  RunResult r = secrexAt(server, {"delete", "secret/app", "user"}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/app", "DELETE /v1/secret/app"}));
  RecordedRequest deletion = server.requests()[1];
  EXPECT_EQ(deletion.body, "");
  EXPECT_EQ(deletion.header("Content-Type"), "application/json");
  EXPECT_EQ(deletion.header("X-Vault-Token"), "tok");
  EXPECT_FALSE(deletion.header("Content-Length").has_value());
  EXPECT_EQ(server.secret("secret/app"), std::nullopt);
}

// The secret is written back even when the key is absent and nothing changes. It is written in the
// sorted, tab-indented layout, so inside "o" the key "l" comes before "t".
TEST(Delete, WritesBackWhatRemainsOrTheSecretUnchangedWhenTheKeyIsAbsent) {
  const std::string stored = R"({"a":"1","b":"2","big":12345678901234567890123,"o":{"t":true,"l":[1,"x"]}})";
  const std::string rest =
      "\t\"big\": 12345678901234567890123,\n"
      "\t\"o\": {\n"
      "\t\t\"l\": [\n"
      "\t\t\t1,\n"
      "\t\t\t\"x\"\n"
      "\t\t],\n"
      "\t\t\"t\": true\n"
      "\t}\n"
      "}";
  struct Case {
    std::string key;
    std::string body;
  };
  const Case cases[] = {
      {"b", "{\n\t\"a\": \"1\",\n" + rest},
      {"absent", "{\n\t\"a\": \"1\",\n\t\"b\": \"2\",\n" + rest},
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.putSecret("secret/app", stored);
    RunResult r = secrexAt(server, {"delete", "secret/app", c.key});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/app", "POST /v1/secret/app"})) << c.key;
    EXPECT_EQ(server.secret("secret/app"), c.body) << c.key;
  }
}

// A 204 with an empty body counts as a secret with no entries; removing a key from it leaves
// nothing, so the secret is deleted.
TEST(Delete, EmptySecretIsDeleted) {
  VaultServer server;
  server.script("GET", "/v1/secret/app", ScriptedReply{204, {}, ""});
  RunResult r = secrexAt(server, {"delete", "secret/app", "user"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/app", "DELETE /v1/secret/app"}));
}

// Each case replaces one reply with a failure. Errors on a read show the "errors" list in
// brackets, errors on a write show the raw body, and a 200 to a write counts as a failure because
// the test expects 204. A 404 on the read fails a delete, while the first test shows that a write
// goes on to create the secret.
TEST(WriteAndDelete, AFailedReadOrWriteLeavesTheSecretAsItWasAndSaysWhy) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string refusedMethod;
    ScriptedReply reply;
    std::string message;
    Lines requests;
  };
  const std::string deniedBody = R"({"errors":["permission denied"]})";
  const Case cases[] = {
      {"write, read refused",
       {"write", "secret/app", "user", "bob"},
       "GET",
       {403, {}, deniedBody},
       "403 : [permission denied]",
       {"GET /v1/secret/app"}},
      {"write, read failing",
       {"write", "secret/app", "user", "bob"},
       "GET",
       {500, {}, R"({"errors":["local node not active"]})"},
       "500 : [local node not active]",
       {"GET /v1/secret/app"}},
      {"write, answered 200 instead of 204",
       {"write", "secret/app", "user", "bob"},
       "POST",
       {200, {}, R"({"warnings":["odd"]})"},
       R"(200 : {"warnings":["odd"]})",
       {"GET /v1/secret/app", "POST /v1/secret/app"}},
      {"write refused",
       {"write", "secret/app", "user", "bob"},
       "POST",
       {403, {}, deniedBody},
       "403 : " + deniedBody,
       {"GET /v1/secret/app", "POST /v1/secret/app"}},
      {"delete, not found",
       {"delete", "secret/app", "user"},
       "GET",
       {404, {}, R"({"errors":[]})"},
       "404 : path secret/app was not found",
       {"GET /v1/secret/app"}},
      {"delete, read refused",
       {"delete", "secret/app", "user"},
       "GET",
       {403, {}, deniedBody},
       "403 : [permission denied]",
       {"GET /v1/secret/app"}},
      {"delete refused",
       {"delete", "secret/app", "user"},
       "DELETE",
       {403, {}, deniedBody},
       "403 : " + deniedBody,
       {"GET /v1/secret/app", "DELETE /v1/secret/app"}},
  };
  for (const Case& c : cases) {
    VaultServer server;
    // A secret is stored first so that each case can check it is unchanged afterwards.
    server.putSecret("secret/app", R"({"user":"alice"})");
    server.script(c.refusedMethod, "/v1/secret/app", c.reply);
    RunResult r = secrexAt(server, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, errorReport(c.args[0] == "write" ? kWriteUse : kDeleteUse, c.message)) << c.name;
    EXPECT_EQ(requestLines(server), c.requests) << c.name;
    EXPECT_EQ(server.secret("secret/app"), R"({"user":"alice"})") << c.name;
  }
}

TEST(WriteAndDelete, UnreachableServerIsReportedAndNothingElseHappens) {
  // The port comes from a server destroyed at the end of the inner block, so nothing listens on it
  // when the commands run.
  int port;
  {
    VaultServer closed;
    port = closed.port();
  }
  for (std::vector<std::string> args : {std::vector<std::string>{"write", "secret/app", "k", "v"},
                                        std::vector<std::string>{"delete", "secret/app", "k"}}) {
    // The plain runner is used because the address is given by hand rather than taken from a live
    // server.
    RunResult r = testsupport::secrex(args, {{"VAULT_ADDR", "http://127.0.0.1:" + std::to_string(port)}});
    EXPECT_EQ(r.exitCode, 1);
    // Both commands fail on their first step, the GET. Only the start of the message is compared,
    // since the rest is the system's connection error.
    EXPECT_THAT(r.err, testing::StartsWith("Error: Get \"http://127.0.0.1:" + std::to_string(port) +
                                           "/v1/secret/app\": "));
  }
}

}  // namespace
}  // namespace e2e
