// End-to-end tests of `secrex list`: the names below a path on both mount versions, the walk of
// -r over every folder, and how empty paths and refused folders are reported.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "e2e.h"

namespace e2e {
namespace {

using testing::ElementsAre;
using testsupport::ScriptedReply;
using testsupport::ServerOptions;
using testsupport::VaultServer;

const std::string kRefused = R"({"errors":["permission denied"]})";

ServerOptions versioned() {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  return options;
}

// A tree of secrets with folders two deep, names that sort differently as bytes and as text.
void fill(VaultServer& server) {
  for (const char* path : {"secret/app/db", "secret/app/Api", "secret/app/web/tls", "secret/app/web/key",
                           "secret/app/_x", "secret/app/caf\xC3\xA9", "secret/top", "secret/z/deep/er/est"})
    server.putSecret(path, R"({"k":"v"})");
}

TEST(List, PrintsTheNamesBelowAPathSortedWithFoldersEndingInASlash) {
  VaultServer plain, versionedServer(versioned());
  for (VaultServer* server : {&plain, &versionedServer}) {
    fill(*server);
    for (const char* path : {"secret/app", "secret/app/", "secret/app//"}) {
      RunResult r = secrexAt(*server, {"list", path});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Api\n_x\ncaf\xC3\xA9\ndb\nweb/\n") << path;
      EXPECT_EQ(r.err, "");
    }
    RunResult root = secrexAt(*server, {"list", "secret"});
    EXPECT_EQ(root.out, "app/\ntop\nz/\n");
  }
}

TEST(List, SendsOneListingRequestOnVersion1AndFindsTheMountOnVersion2) {
  VaultServer plain, versionedServer(versioned());
  fill(plain);
  fill(versionedServer);
  EXPECT_EQ(secrexAt(plain, {"list", "secret/app/"}).exitCode, 0);
  EXPECT_THAT(requestLines(plain), ElementsAre("GET /v1/secret/app?list=true"));
  EXPECT_EQ(secrexAt(versionedServer, {"list", "secret/app/"}).exitCode, 0);
  EXPECT_THAT(requestLines(versionedServer),
              ElementsAre("GET /v1/secret/app?list=true", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/metadata/app?list=true"));
  versionedServer.clearRequests();
  EXPECT_EQ(secrexAt(versionedServer, {"list", "secret"}, {{"VAULT_TOKEN", "t0k"}}).exitCode, 0);
  EXPECT_THAT(requestLines(versionedServer),
              ElementsAre("GET /v1/secret?list=true", "GET /v1/sys/internal/ui/mounts/secret",
                          "GET /v1/secret/metadata/?list=true"));
  // The token goes with every one of them.
  for (const auto& request : versionedServer.requests()) EXPECT_EQ(request.header("x-vault-token"), "t0k");
}

TEST(List, FailuresAreReportedAsReadReportsThem) {
  const std::string use = "list <path>";
  const std::string usage = "Usage:\n  secrex list <path> [flags]\n\nFlags:\n  -h, --help        help for list\n"
                            "  -r, --recursive   List every secret in every folder below the path\n\n";
  struct Row {
    std::string path;
    std::string message;
  };
  const Row rows[] = {
      {"secret/nothing", "404 : path secret/nothing was not found"},
      {"secret/nothing/", "404 : path secret/nothing/ was not found"},
      // A secret is no folder: nothing is below it.
      {"secret/top", "404 : path secret/top was not found"},
      {"secret/private", "403 : [permission denied]"},
  };
  VaultServer plain, versionedServer(versioned());
  plain.script("GET", "/v1/secret/private", ScriptedReply{403, {}, kRefused});
  versionedServer.script("GET", "/v1/secret/metadata/private", ScriptedReply{403, {}, kRefused});
  for (VaultServer* server : {&plain, &versionedServer}) {
    fill(*server);
    for (const Row& row : rows) {
      for (const char* flag : {"", "-r"}) {
        std::vector<std::string> args = {"list", row.path};
        if (*flag) args.insert(args.begin() + 1, flag);
        RunResult r = secrexAt(*server, args);
        EXPECT_EQ(r.exitCode, 1) << row.path;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find("Global Flags:")), "Error: " + row.message + "\n" + usage)
            << row.path << flag;
      }
    }
  }
}

TEST(List, RecursivePrintsTheFullPathOfEverySecretSorted) {
  const std::string all =
      "secret/app/Api\nsecret/app/_x\nsecret/app/caf\xC3\xA9\nsecret/app/db\nsecret/app/web/key\n"
      "secret/app/web/tls\nsecret/top\nsecret/z/deep/er/est\n";
  VaultServer plain, versionedServer(versioned());
  for (VaultServer* server : {&plain, &versionedServer}) {
    fill(*server);
    for (const char* path : {"secret", "secret/"}) {
      RunResult r = secrexAt(*server, {"list", "-r", path});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, all);
      EXPECT_EQ(r.err, "");
    }
    RunResult below = secrexAt(*server, {"list", "--recursive", "secret/app/web"});
    EXPECT_EQ(below.out, "secret/app/web/key\nsecret/app/web/tls\n");
  }
  // One listing per folder, and on a versioned mount one mount lookup for the whole walk.
  versionedServer.clearRequests();
  EXPECT_EQ(secrexAt(versionedServer, {"list", "-r", "secret/app"}).exitCode, 0);
  std::vector<std::string> lines = requestLines(versionedServer);
  std::sort(lines.begin() + 3, lines.end());
  EXPECT_THAT(lines, ElementsAre("GET /v1/secret/app?list=true", "GET /v1/sys/internal/ui/mounts/secret/app",
                                 "GET /v1/secret/metadata/app?list=true",
                                 "GET /v1/secret/metadata/app/web?list=true"));
}

// The folders found at one depth are listed side by side: each listing below is held until all
// of them have arrived, which only happens when they were sent together. One of them is answered
// 503 first, and is tried again on its own.
TEST(List, RecursiveListsTheFoldersOfOneDepthSideBySide) {
  const std::vector<std::string> folders = {"a", "b", "c", "d", "e"};
  VaultServer plain, versionedServer(versioned());
  for (VaultServer* server : {&plain, &versionedServer}) {
    bool isVersioned = server == &versionedServer;
    std::mutex lock;
    std::condition_variable arrivedAll;
    std::size_t arrived = 0, heldTogether = 0;
    for (const std::string& folder : folders) {
      server->putSecret("secret/tree/" + folder + "/s", R"({"k":"v"})");
      std::string path = isVersioned ? "/v1/secret/metadata/tree/" + folder : "/v1/secret/tree/" + folder;
      server->beforeReply(
          "GET", path,
          [&] {
            std::unique_lock<std::mutex> held(lock);
            ++arrived;
            arrivedAll.notify_all();
            if (arrivedAll.wait_for(held, std::chrono::seconds(5), [&] { return arrived >= folders.size(); }))
              ++heldTogether;
          },
          1);
      if (folder == "c") server->script("GET", path, ScriptedReply{503, {}, R"({"errors":["sealed"]})"}, 1);
    }
    RunResult r = secrexAt(*server, {"list", "-r", "secret/tree"}, {{"VAULT_MAX_RETRIES", "1"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "secret/tree/a/s\nsecret/tree/b/s\nsecret/tree/c/s\nsecret/tree/d/s\nsecret/tree/e/s\n");
    EXPECT_EQ(heldTogether, folders.size()) << (isVersioned ? "version 2" : "version 1");
  }
}

// Where the server speaks HTTP/2 the listings of one depth share its one connection, in progress
// at the same time (tests/h2_listing_server.js counts them; it needs node).
TEST(List, RecursiveSendsTheListingsOfADepthTogetherOnOneHttp2Connection) {
  SKIP_FOR_WINDOWS_BUILD("WinHTTP under Wine speaks HTTP/1.1 only");
  if (testsupport::run({.args = {"--version"}, .program = "node"}).exitCode != 0) {
    if (std::getenv("CI")) FAIL() << "node (package nodejs) is missing";
    GTEST_SKIP() << "node (package nodejs) is not installed";
  }
  testsupport::TempDir dir;
  testsupport::TestCa ca = testsupport::makeTestCa(dir.path());
  const std::string script =
      (std::filesystem::path(__FILE__).parent_path() / "h2_listing_server.js").string();
  RunResult r = testsupport::run({.args = {script, ca.certFile, ca.keyFile, "--", testsupport::secrexBinary(),
                                           "list", "-r", "secret/tree"},
                                  .env = {{"VAULT_CACERT", ca.caFile}, {"VAULT_TOKEN", "t0k"}},
                                  .program = "node"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string secrets;
  for (int i = 0; i < 10; ++i) secrets += "secret/tree/f" + std::to_string(i) + "/s\n";
  EXPECT_EQ(r.out, "sessions 1\nhttp1 0\noverlap 10\nexit 0\n--\n" + secrets) << r.err;
}

// A refused folder is reported and the walk goes on past it; the run then ends with status 1.
TEST(List, RecursiveReportsARefusedFolderAndGoesOn) {
  VaultServer plain, versionedServer(versioned());
  plain.script("GET", "/v1/secret/app/web", ScriptedReply{403, {}, kRefused});
  versionedServer.script("GET", "/v1/secret/metadata/app/web", ScriptedReply{403, {}, kRefused});
  for (VaultServer* server : {&plain, &versionedServer}) {
    fill(*server);
    RunResult r = secrexAt(*server, {"list", "-r", "secret/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "secret/app/Api\nsecret/app/_x\nsecret/app/caf\xC3\xA9\nsecret/app/db\nsecret/top\n"
              "secret/z/deep/er/est\n");
    EXPECT_EQ(r.err, "Error: could not list secret/app/web/: 403 : [permission denied]\n");
  }
}

// Names from the server with control characters cannot split a line or act on the terminal.
TEST(List, NamesWithControlCharactersAreQuoted) {
  VaultServer server;
  server.script("GET", "/v1/secret/odd",
                ScriptedReply{200, {}, R"({"data":{"keys":["plain","two\nlines","\u001b[2Jclear",7,""]}})"});
  RunResult r = secrexAt(server, {"list", "secret/odd"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\"\\x1b[2Jclear\"\nplain\n\"two\\nlines\"\n");
}

}  // namespace
}  // namespace e2e
