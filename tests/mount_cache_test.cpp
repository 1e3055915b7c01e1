// End-to-end tests of the versioned mounts remembered between runs: a version 2 run goes straight
// to data/ once a run has found the mount; a remembered mount that a reply does not confirm is
// forgotten and found again as if it had never been remembered, before anything is written; a
// version 1 run never remembers anything; the cache can be switched off and may be broken.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "e2e.h"

namespace e2e {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testsupport::ServerOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

ServerOptions versioned() {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  return options;
}

// Wine gives a Windows program the local application data folder of its prefix whatever the
// environment says, so a row cannot give the Windows build a cache of its own: the tests run it
// with SECREX_NO_CACHE=1 (tests/windows/run).
#define SKIP_WITHOUT_OWN_CACHE() \
  SKIP_FOR_WINDOWS_BUILD("under Wine the cache folder is the prefix's, shared by every test")

// A cache folder of the test's own (the tests' home has the cache switched off).
struct Cache {
  TempDir dir;
  std::string file() const { return dir.path() + "/secrex/mounts"; }
  Env env(Env more = {}) const {
    more.emplace("XDG_CACHE_HOME", dir.path());
    return more;
  }
  // A cache file saying that `mount` of `server` is versioned, for an hour from now.
  void remember(const VaultServer& server, const std::string& mount,
                const std::string& nameSpace = "") const {
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    dir.write("secrex/mounts", "secrex mounts 1\n" + std::to_string(now.count() + 3600) + "\t" +
                                   server.url() + "\t" + nameSpace + "\t" + mount + "\n");
  }
};

TEST(MountCache, AVersionedMountFoundOnceIsGoneStraightToByLaterRuns) {
  SKIP_WITHOUT_OWN_CACHE();
  VaultServer server(versioned());
  server.putSecret("secret/app", R"({"user":"alice"})");
  Cache cache;
  RunResult first = secrexAt(server, {"read", "secret/app"}, cache.env());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_THAT(requestLines(server),
              ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app"));
  struct stat info {};
  ASSERT_EQ(stat(cache.file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_THAT(cache.dir.read("secrex/mounts"), HasSubstr("\t" + server.url() + "\t\tsecret/\n"));

  // Read in one request, write in two, delete by the version read, list through metadata/.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> runs = {
      {{"read", "secret/app"}, {"GET /v1/secret/data/app"}},
      {{"get", "secret/app", "user"}, {"GET /v1/secret/data/app"}},
      {{"write", "secret/app", "pass", "x"}, {"GET /v1/secret/data/app", "POST /v1/secret/data/app"}},
      {{"list", "secret/"}, {"GET /v1/secret/metadata/?list=true"}},
  };
  for (const auto& [args, requests] : runs) {
    server.clearRequests();
    RunResult r = secrexAt(server, args, cache.env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(requestLines(server), requests) << args[0];
  }
  EXPECT_THAT(server.secret("secret/app").value_or(""), HasSubstr("\"pass\": \"x\""));
}

// The mount was made a version 1 mount since it was remembered: the reply under data/ is no
// versioned engine's, so the entry is dropped and the path is read and written where it is.
TEST(MountCache, ARememberedMountThatNoLongerIsVersionedIsForgottenBeforeAnythingIsWritten) {
  SKIP_WITHOUT_OWN_CACHE();
  VaultServer server;
  server.putSecret("secret/app", R"({"user":"alice"})");
  Cache cache;
  cache.remember(server, "secret/");
  RunResult read = secrexAt(server, {"read", "secret/app"}, cache.env());
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "{\n\t\"user\": \"alice\"\n}\n");
  EXPECT_THAT(requestLines(server), ElementsAre("GET /v1/secret/data/app", "GET /v1/secret/app"));
  EXPECT_THAT(cache.dir.read("secrex/mounts"), Not(HasSubstr("secret/")));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"write", "secret/new", "k", "v"}, {"delete", "secret/app", "user"}}) {
    cache.remember(server, "secret/");
    server.clearRequests();
    RunResult r = secrexAt(server, args, cache.env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = requestLines(server);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "GET /v1/secret/data/" + args[1].substr(7)) << args[0];
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_THAT(lines[i], Not(HasSubstr("/data/"))) << args[0];
  }
  EXPECT_THAT(server.secret("secret/new").value_or(""), HasSubstr("\"k\": \"v\""));
  EXPECT_FALSE(server.secret("secret/app"));
}

// A version 1 run sends the requests it always sends and leaves no cache behind; with
// SECREX_NO_CACHE=1 a version 2 run finds its mount every time.
TEST(MountCache, Version1RunsAndRunsWithTheCacheOffRememberNothing) {
  SKIP_WITHOUT_OWN_CACHE();
  VaultServer plain, versionedServer(versioned());
  plain.putSecret("secret/app", R"({"a":"1"})");
  versionedServer.putSecret("secret/app", R"({"a":"1"})");
  Cache cache;
  for (int run = 0; run < 2; ++run) {
    plain.clearRequests();
    EXPECT_EQ(secrexAt(plain, {"read", "secret/app"}, cache.env()).exitCode, 0);
    EXPECT_THAT(requestLines(plain), ElementsAre("GET /v1/secret/app"));
    versionedServer.clearRequests();
    EXPECT_EQ(
        secrexAt(versionedServer, {"read", "secret/app"}, cache.env({{"SECREX_NO_CACHE", "1"}})).exitCode, 0);
    EXPECT_EQ(requestLines(versionedServer).size(), 3u);
  }
  EXPECT_FALSE(std::filesystem::exists(cache.file()));
}

// Mounts are remembered by server and namespace; a cache that cannot be read, or holds anything
// but entries, changes nothing and is not reported.
TEST(MountCache, EntriesCountForTheirOwnNamespaceAndABrokenCacheIsPassedOverSilently) {
  SKIP_WITHOUT_OWN_CACHE();
  VaultServer server(versioned());
  server.putSecret("secret/app", R"({"a":"1"})");
  Cache cache;
  cache.remember(server, "secret/", "team/a");
  RunResult other = secrexAt(server, {"read", "secret/app"}, cache.env({{"VAULT_NAMESPACE", "team/b"}}));
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(requestLines(server).size(), 3u);
  server.clearRequests();
  EXPECT_EQ(secrexAt(server, {"read", "secret/app"}, cache.env({{"VAULT_NAMESPACE", "team/a"}})).exitCode, 0);
  EXPECT_THAT(requestLines(server), ElementsAre("GET /v1/secret/data/app"));

  for (const char* text : {"not a cache\n", "secrex mounts 1\nx\ty\n", ""}) {
    Cache broken;
    broken.dir.write("secrex/mounts", text);
    server.clearRequests();
    RunResult r = secrexAt(server, {"read", "secret/app"}, broken.env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(requestLines(server).size(), 3u);
  }
  Cache unwritable;
  unwritable.dir.write("secrex", "a file where the folder should be");
  RunResult r = secrexAt(server, {"read", "secret/app"}, unwritable.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
