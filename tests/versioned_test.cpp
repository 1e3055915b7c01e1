// End-to-end tests of secrets on versioned key/value mounts: found from the server's own reply,
// the same output as on a version 1 mount, check-and-set writes and what they do in a race.
#include <future>

#include "e2e.h"

namespace e2e {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::ScriptedReply;
using testsupport::ServerOptions;
using testsupport::VaultServer;

ServerOptions versioned() {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  return options;
}

// The bodies of the POST requests, in order.
std::vector<std::string> postBodies(const VaultServer& server) {
  std::vector<std::string> bodies;
  for (const auto& request : server.requests())
    if (request.method == "POST") bodies.push_back(request.body);
  return bodies;
}

TEST(Versioned, FindsTheMountFromTheReplyAndWritesWithTheVersionRead) {
  VaultServer server(versioned());
  RunResult created = secrexAt(server, {"write", "secret/app", "user", "alice"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_THAT(requestLines(server),
              ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app", "POST /v1/secret/data/app"));
  EXPECT_THAT(postBodies(server),
              ElementsAre("{\"data\":{\n\t\"user\": \"alice\"\n},\"options\":{\"cas\":0}}"));

  server.clearRequests();
  RunResult changed = secrexAt(server, {"write", "secret/app", "pass", "s3"});
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  EXPECT_THAT(
      postBodies(server),
      ElementsAre("{\"data\":{\n\t\"pass\": \"s3\",\n\t\"user\": \"alice\"\n},\"options\":{\"cas\":1}}"));
  EXPECT_EQ(server.currentVersion("secret/app"), 2);

  // delete keeps the check; the last key's delete removes the latest version, after which the
  // path reads as not found and a new write names the deleted version.
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"delete", "secret/app", "user"}).exitCode, 0);
  EXPECT_THAT(postBodies(server), ElementsAre("{\"data\":{\n\t\"pass\": \"s3\"\n},\"options\":{\"cas\":2}}"));
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"delete", "secret/app", "pass"}).exitCode, 0);
  EXPECT_EQ(requestLines(server).back(), "DELETE /v1/secret/data/app");
  RunResult gone = secrexAt(server, {"read", "secret/app"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err, readError("404 : path secret/app was not found"));
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"write", "secret/app", "user", "bob"}).exitCode, 0);
  EXPECT_THAT(postBodies(server), ElementsAre(HasSubstr("\"options\":{\"cas\":3}")));
  EXPECT_EQ(server.secret("secret/app"), "{\n\t\"user\": \"bob\"\n}");

  // upload replaces whatever version is the latest; it has no read of its own on a version 1
  // mount, so here the mount is found from its write.
  testsupport::TempDir dir;
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"upload", "secret/app", dir.write("f", "hi")}).exitCode, 0);
  EXPECT_THAT(requestLines(server),
              ElementsAre("POST /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app", "POST /v1/secret/data/app"));
  EXPECT_THAT(postBodies(server).back(), HasSubstr("\"options\":{\"cas\":4}"));
  EXPECT_EQ(server.secret("secret/app"), "{\n\t\"file\": \"aGk=\"\n}");
}

// Every command prints, stores and reports the same on both kinds of mount.
TEST(Versioned, EveryCommandBehavesAsOnAVersion1Mount) {
  VaultServer plain, versionedServer(versioned());
  testsupport::TempDir dir;
  std::string file = dir.write("key.der", std::string("\x00\x01\xfe\xff binary", 11));
  const std::string other =
      R"({"big":12345678901234567890123,"nested":{"b":[1,2.50,true,null]},"s":"x<y\u00e9"})";
  for (VaultServer* server : {&plain, &versionedServer}) {
    server->putSecret("secret/other", other);
    server->putSecret("secret/db", R"({"PASSWORD":"stored pw"})");
  }
  const std::vector<std::vector<std::string>> steps = {
      {"read", "secret/other"},
      {"read", "--shell", "secret/other"},
      {"write", "secret/other", "s", "it's"},
      {"read", "secret/other"},
      {"delete", "secret/other", "nested"},
      {"read", "-s", "secret/other"},
      {"delete", "secret/missing", "x"},
      {"read", "secret/missing"},
      {"upload", "secret/file", file},
      {"download", "secret/file", "copy.der"},
      {"password", "secret/db"},
      {"password", "secret/new"},
      {"delete", "secret/file", "file"},
      {"download", "secret/file", "copy2.der"},
  };
  for (const auto& step : steps) {
    std::string shown;
    for (const auto& word : step) shown += word + " ";
    RunResult a = secrexAt(plain, step, {}, dir.path());
    RunResult b = secrexAt(versionedServer, step, {}, dir.path());
    EXPECT_EQ(a.exitCode, b.exitCode) << shown << b.err;
    EXPECT_EQ(a.err, b.err) << shown;
    if (step[1] != "secret/new") {
      EXPECT_EQ(a.out, b.out) << shown;
    }
  }
  EXPECT_EQ(dir.read("copy.der"), std::string("\x00\x01\xfe\xff binary", 11));
  // The new password is stored where the next run finds it.
  RunResult again = secrexAt(versionedServer, {"password", "secret/new"});
  EXPECT_EQ(again.out.size(), 45u);
  EXPECT_THAT(versionedServer.secret("secret/new").value_or(""), HasSubstr(again.out.substr(0, 44)));
}

TEST(Versioned, AMountThatCannotBeLearnedIsAClearError) {
  struct Case {
    ScriptedReply lookup;
    std::string message;
  };
  const std::string why = "secret/app is on a versioned key/value mount, but ";
  const Case cases[] = {
      {{403, {}, R"({"errors":["permission denied"]})"},
       why + "its mount could not be looked up: 403 : [permission denied]"},
      {{404, {}, R"({"errors":[]})"}, why + "its mount could not be looked up: 404 : []"},
      {{200, {}, R"({"data":{"path":"secret/","type":"kv","options":{"version":"1"}}})"},
       why + "the mount lookup says its mount \"secret/\" is version 1"},
  };
  for (const Case& c : cases) {
    VaultServer server(versioned());
    server.putSecret("secret/app", R"({"a":"1"})");
    server.script("GET", "/v1/sys/internal/ui/mounts/secret/app", c.lookup);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "secret/app"}, {"write", "secret/app", "a", "2"}}) {
      RunResult r = secrexAt(server, args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(errorLine(r), "Error: " + c.message);
    }
    // Nothing was guessed: no request went to a data/ path, and nothing was written.
    for (const auto& line : requestLines(server)) EXPECT_THAT(line, testing::Not(HasSubstr("/data/")));
    EXPECT_EQ(server.secret("secret/app"), R"({"a":"1"})");
  }
}

TEST(Versioned, AnOvertakenWriteIsAppliedToTheNewVersion) {
  VaultServer server(versioned());
  server.putSecret("secret/app", R"({"user":"alice"})");
  // Another client writes between this run's read and its write.
  server.beforeReply(
      "POST", "/v1/secret/data/app",
      [&server] { server.putSecret("secret/app", R"({"user":"bob","extra":"x"})"); }, 1);
  RunResult r = secrexAt(server, {"write", "secret/app", "pass", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(server.secret("secret/app"),
            "{\n\t\"extra\": \"x\",\n\t\"pass\": \"p\",\n\t\"user\": \"bob\"\n}");
  std::vector<std::string> lines = requestLines(server);
  EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
              ElementsAre("GET /v1/secret/data/app", "POST /v1/secret/data/app", "GET /v1/secret/data/app",
                          "POST /v1/secret/data/app"));

  // A secret that keeps changing: four tries, then a clear error and nothing of this run stored.
  server.beforeReply("POST", "/v1/secret/data/app",
                     [&server] { server.putSecret("secret/app", R"({"user":"carol"})"); });
  server.clearRequests();
  RunResult busy = secrexAt(server, {"write", "secret/app", "pass", "q"});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_EQ(errorLine(busy),
            "Error: gave up writing secret/app: another writer changed it before each of 4 tries");
  EXPECT_EQ(postBodies(server).size(), 4u);
  EXPECT_EQ(server.secret("secret/app"), R"({"user":"carol"})");
}

TEST(Versioned, PasswordRunsThatRaceAllPrintTheStoredPassword) {
  {
    VaultServer server(versioned());
    server.beforeReply(
        "POST", "/v1/secret/data/db",
        [&server] { server.putSecret("secret/db", R"({"PASSWORD":"theirs"})"); }, 1);
    RunResult r = secrexAt(server, {"password", "secret/db"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "theirs\n");
    EXPECT_EQ(server.secret("secret/db"), R"({"PASSWORD":"theirs"})");
  }
  VaultServer server(versioned());
  std::vector<std::string> printed;
  for (const RunResult& r : concurrentRuns(server, {"password", "secret/db"}, 4)) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    printed.push_back(r.out);
  }
  for (const std::string& out : printed) EXPECT_EQ(out, printed[0]);
  EXPECT_EQ(server.currentVersion("secret/db"), 1);
}

TEST(Versioned, Version1MountsSeeNoNewRequest) {
  VaultServer server;
  EXPECT_EQ(secrexAt(server, {"read", "secret/missing"}).exitCode, 1);
  EXPECT_EQ(secrexAt(server, {"write", "secret/app", "k", "v"}).exitCode, 0);
  EXPECT_EQ(secrexAt(server, {"delete", "secret/app", "k"}).exitCode, 0);
  EXPECT_THAT(requestLines(server),
              ElementsAre("GET /v1/secret/missing", "GET /v1/secret/app", "POST /v1/secret/app",
                          "GET /v1/secret/app", "DELETE /v1/secret/app"));
}

}  // namespace
}  // namespace e2e
