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

  // delete keeps the check; the last key's delete deletes the version it read (the latest), after
  // which the path reads as not found and a new write names the deleted version.
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"delete", "secret/app", "user"}).exitCode, 0);
  EXPECT_THAT(postBodies(server), ElementsAre("{\"data\":{\n\t\"pass\": \"s3\"\n},\"options\":{\"cas\":2}}"));
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"delete", "secret/app", "pass"}).exitCode, 0);
  EXPECT_THAT(requestLines(server),
              ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app", "POST /v1/secret/delete/app", "GET /v1/secret/data/app"));
  EXPECT_THAT(postBodies(server), ElementsAre(R"({"versions":[3]})"));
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

// "POST /v1/secret/delete/app {"versions":[1]}": the bodies of deletes by version beside their lines.
std::vector<std::string> requestsWithBodies(const VaultServer& server) {
  std::vector<std::string> lines;
  for (const auto& request : server.requests())
    lines.push_back(request.method + " " + request.target + (request.body.empty() ? "" : " " + request.body));
  return lines;
}

const std::string kDeleteUse = "delete <path> <key>";

// The last key's delete deletes the version it read, by number, and reads the latest version
// back to learn whether another writer made a newer one.
TEST(Versioned, DeletingTheLastKeyDeletesTheVersionItRead) {
  VaultServer server(versioned());
  server.putSecret("secret/app", R"({"k":"v1"})");
  server.putSecret("secret/app", R"({"k":"v2"})");
  RunResult r = secrexAt(server, {"delete", "secret/app", "k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(requestsWithBodies(server),
              ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app", R"(POST /v1/secret/delete/app {"versions":[2]})",
                          "GET /v1/secret/data/app"));
  EXPECT_EQ(server.secret("secret/app"), std::nullopt);
  EXPECT_EQ(server.currentVersion("secret/app"), 2);
  RunResult gone = secrexAt(server, {"read", "secret/app"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err, readError("404 : path secret/app was not found"));
}

// Another writer makes version 2 between this run's read of version 1 and its delete. Version 2 is
// never deleted unread: the delete takes version 1 only, finds version 2 after it, reads it and
// makes its change there. Version 2 without the key is left exactly as its writer made it; with
// the key and more, the key goes in version 3; with the key alone, version 2 goes too.
TEST(Versioned, AWriterBetweenTheReadAndTheDeleteKeepsItsVersion) {
  struct Case {
    std::string theirs;               // what the other writer stores as version 2
    std::vector<std::string> after;   // the requests after the delete of version 1
    std::optional<std::string> left;  // the secret in the end
    int version;                      // the current version in the end
  };
  const std::vector<std::string> checkAndReread = {"GET /v1/secret/data/app", "GET /v1/secret/data/app"};
  auto then = [&](std::vector<std::string> more) {
    std::vector<std::string> all = checkAndReread;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {R"({"other":"x"})", then({}), R"({"other":"x"})", 2},
      {R"({"k":"theirs","other":"x"})",
       then({"POST /v1/secret/data/app {\"data\":{\n\t\"other\": \"x\"\n},\"options\":{\"cas\":2}}"}),
       "{\n\t\"other\": \"x\"\n}", 3},
      {R"({"k":"theirs"})", then({R"(POST /v1/secret/delete/app {"versions":[2]})", "GET /v1/secret/data/app"}),
       std::nullopt, 2},
  };
  for (const Case& c : cases) {
    VaultServer server(versioned());
    server.putSecret("secret/app", R"({"k":"mine"})");
    server.beforeReply(
        "POST", "/v1/secret/delete/app", [&] { server.putSecret("secret/app", c.theirs); }, 1);
    RunResult r = secrexAt(server, {"delete", "secret/app", "k"});
    EXPECT_EQ(r.exitCode, 0) << c.theirs << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = requestsWithBodies(server);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                            "GET /v1/secret/data/app", R"(POST /v1/secret/delete/app {"versions":[1]})"))
        << c.theirs;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.after) << c.theirs;
    EXPECT_EQ(server.secret("secret/app"), c.left) << c.theirs;
    EXPECT_EQ(server.currentVersion("secret/app"), c.version) << c.theirs;

    RunResult shown = secrexAt(server, {"read", "secret/app"});
    if (c.left) {
      EXPECT_EQ(shown.exitCode, 0) << shown.err;
      EXPECT_EQ(shown.out, c.version == 2 ? "{\n\t\"other\": \"x\"\n}\n" : *c.left + "\n");
    } else {
      EXPECT_EQ(shown.err, readError("404 : path secret/app was not found"));
    }
  }
}

// A policy may allow DELETE on the data path but not the delete by version: the run fails with
// an error that says what the token needs, and deletes nothing else in its place.
TEST(Versioned, ARefusedDeleteByVersionIsAnErrorAndNothingElseIsDeleted) {
  VaultServer server(versioned());
  server.putSecret("secret/app", R"({"k":"v"})");
  server.script("POST", "/v1/secret/delete/app",
                {403, {{"Content-Type", "application/json"}}, R"({"errors":["permission denied"]})"});
  RunResult r = secrexAt(server, {"delete", "secret/app", "k"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, errorReport(kDeleteUse,
                               "403 : deleting version 1 of secret/app was refused: [permission denied]; the "
                               "token needs the \"update\" capability on secret/delete/app (nothing else is "
                               "deleted in its place: the latest version may be another writer's)"));
  EXPECT_THAT(requestsWithBodies(server),
              ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app", R"(POST /v1/secret/delete/app {"versions":[1]})"));
  EXPECT_EQ(server.secret("secret/app"), R"({"k":"v"})");
}

// A read whose version no check-and-set write could name is refused: the write based on it
// would otherwise go unchecked and could overwrite another writer's version.
TEST(Versioned, AReadWithoutAUsableVersionIsRefusedBeforeAnyWrite) {
  struct Case {
    ScriptedReply reply;
    std::string message;
  };
  auto reading = [](const std::string& version) {
    return ScriptedReply{
        200, {}, R"({"data":{"data":{"k":"v"},"metadata":{"created_time":"x")" + version + "}}}"};
  };
  const std::string where = "the reply to the read of secret/app gave ";
  const std::string why = ", where a write based on it needs a positive whole number";
  const Case cases[] = {
      {reading(R"(,"version":1e300)"), where + "version 1e300" + why},
      {reading(R"(,"version":-1)"), where + "version -1" + why},
      {reading(R"(,"version":1.5)"), where + "version 1.5" + why},
      {reading(R"(,"version":"5")"), where + "version \"5\"" + why},
      {reading(R"(,"version":null)"), where + "version null" + why},
      {reading(R"(,"version":0)"), where + "version 0" + why},
      {reading(""), where + "no version" + why},
      {{200, {}, R"({"data":{"data":{"k":"v"},"version":3}})"}, where + "no version" + why},
      // A deleted latest version must name itself too: the next write names it.
      {{404, {}, R"({"data":{"data":null,"metadata":{"deletion_time":"x","version":-3}}})"},
       where + "version -3" + why},
      {{204, {}, ""}, where + "no version" + why},
      // What the server sent is shown escaped, as all its text is.
      {reading(R"(,"version":"\u001b[2J")"), where + "version \"\\u001b[2J\"" + why},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"write", "secret/app", "k", "new"}, {"delete", "secret/app", "k"}}) {
      VaultServer server(versioned());
      server.putSecret("secret/app", R"({"k":"v"})");
      server.script("GET", "/v1/secret/data/app", c.reply);
      RunResult r = secrexAt(server, args);
      EXPECT_EQ(r.exitCode, 1) << c.reply.body;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, errorReport(args[0] == "write" ? "write <path> <key> [value]" : kDeleteUse, c.message))
          << c.reply.body;
      EXPECT_THAT(requestLines(server),
                  ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                              "GET /v1/secret/data/app"))
          << c.reply.body;
      EXPECT_EQ(server.secret("secret/app"), R"({"k":"v"})");
    }
  }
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
