// Checks of the test support itself: the loopback key/value server, driven with curl through
// run() (run() itself: runner_test.cpp). The other end-to-end tests rely on it behaving as
// described here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/run.h"
#include "support/vault_server.h"

namespace testsupport {
namespace {

// Status and body of one curl reply; both stay at 0 and empty when curl's output held no newline.
struct Http {
  int status = 0;
  std::string body;
};

// curl with a clean environment and no ~/.curlrc; the status code comes last on stdout.
Http curl(std::vector<std::string> args, std::optional<std::string> stdinText = std::nullopt) {
  RunOptions options;
  options.program = "/usr/bin/curl";
  // -q only works as curl's first argument, where it keeps ~/.curlrc from being read. -sS hides
  // the progress meter but keeps error messages. -w appends a newline and the status code after
  // the body.
  options.args = {"-q", "-sS", "-w", "\n%{http_code}"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.stdinText = std::move(stdinText);
  RunResult result = run(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The split is at the last newline because the body may itself hold newlines; everything before
  // it is the body. curl writes 000 as the code when no response arrived, which atoi turns into 0.
  auto cut = result.out.rfind('\n');
  if (cut == std::string::npos) return {};
  return {std::atoi(result.out.c_str() + cut + 1), result.out.substr(0, cut)};
}

// This is a regular expression, not text: braces are escaped, request_id matches any lower-case
// UUID, and DATA is a marker that envelopeOf replaces with the escaped data.
const std::string kEnvelope =
    R"(\{"request_id":"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}","lease_id":"",)"
    R"("renewable":false,"lease_duration":2764800,"data":DATA,"wrap_info":null,"warnings":null,"auth":null\})";

// A pattern for the reply to a read of a secret holding `data`.
std::string envelopeOf(const std::string& data) {
  std::string pattern = kEnvelope;
  // Every regex metacharacter in data gets a backslash: the replacement \$& writes a backslash and
  // then the whole match, so {"a":2} becomes \{"a":2\}.
  pattern.replace(pattern.find("DATA"), 4,
                  std::regex_replace(data, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
  return pattern;
}

// A pattern matching `text` literally, where each "UUID" stands for any lower-case UUID.
std::string literalWithIds(const std::string& text) {
  // Escaping comes first so that the UUID pattern inserted afterwards keeps its own brackets and
  // braces; the word UUID holds no metacharacters and survives the escaping.
  std::string escaped = std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  return std::regex_replace(escaped, std::regex("UUID"),
                            "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
}

// The text of a reply of the versioned engine around `data`.
std::string kvReply(const std::string& data, const std::string& warnings = "null") {
  // Unlike kEnvelope, this is literal text meant for literalWithIds. lease_duration is 0,
  // mount_type "kv" ends the object, and warnings goes in unescaped, null unless given.
  return R"({"request_id":"UUID","lease_id":"","renewable":false,"lease_duration":0,"data":)" + data +
         R"(,"wrap_info":null,"warnings":)" + warnings + R"(,"auth":null,"mount_type":"kv"})";
}

std::string versionMetadata(int version, bool deleted = false) {
  // The tests expect these exact timestamps from the server; deletion_time stays empty unless
  // deleted is set.
  return R"({"created_time":"2026-12-15T08:00:00.000000Z","custom_metadata":null,"deletion_time":")" +
         std::string(deleted ? "2026-12-15T08:00:01.000000Z" : "") + R"(","destroyed":false,"version":)" +
         std::to_string(version) + "}";
}

std::string mountLookupReply(const std::string& mount, const std::string& version) {
  // The reply to a lookup under sys/internal/ui/mounts: the mount's path, and its engine version
  // given as a string such as "2".
  return R"({"request_id":"UUID","lease_id":"","renewable":false,"lease_duration":0,"data":{"accessor":"kv_1a2b3c4d",)"
         R"("config":{"default_lease_ttl":0,"force_no_cache":false,"max_lease_ttl":0},)"
         R"("description":"key/value secret storage","external_entropy_access":false,"local":false,)"
         R"("options":{"version":")" +
         version + R"("},"path":")" + mount +
         R"(","seal_wrap":false,"type":"kv","uuid":"UUID"},"wrap_info":null,"warnings":null,"auth":null})";
}

TEST(VaultServer, AnswersLikeTheKeyValueEngine) {
  VaultServer server;
  server.putSecret("secret/app", R"({"user":"alice"})");
  std::string v1 = server.url() + "/v1/";
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string bodyPattern;
  };
  // The steps share one server and run in order. POST stores the body exactly as sent, spaces,
  // trailing space and é included; PUT replaces it and DELETE removes it. A DELETE of a secret
  // already gone still answers 204, and a missing secret reads as 404 with an empty errors list.
  const Step steps[] = {
      {{v1 + "secret/app"}, 200, envelopeOf(R"({"user":"alice"})")},
      {{v1 + "secret/missing"}, 404, R"(\{"errors":\[\]\})"},
      {{"-X", "POST", "--data-binary", R"({"a": [1, "é"]} )", v1 + "secret/new"}, 204, ""},
      {{v1 + "secret/new"}, 200, envelopeOf(R"({"a": [1, "é"]} )")},
      {{"-X", "PUT", "--data-binary", R"({"a":2})", v1 + "secret/new"}, 204, ""},
      {{v1 + "secret/new"}, 200, envelopeOf(R"({"a":2})")},
      {{"-X", "DELETE", v1 + "secret/new"}, 204, ""},
      {{v1 + "secret/new"}, 404, R"(\{"errors":\[\]\})"},
      {{"-X", "DELETE", v1 + "secret/new"}, 204, ""},
  };
  for (const Step& step : steps) {
    Http reply = curl(step.args);
    EXPECT_EQ(reply.status, step.status) << step.args.front() << " " << step.args.back();
    EXPECT_TRUE(std::regex_match(reply.body, std::regex(step.bodyPattern))) << reply.body;
  }
  // secret() reads the store directly: the untouched secret is unchanged and the deleted one is
  // gone.
  EXPECT_EQ(server.secret("secret/app"), R"({"user":"alice"})");
  EXPECT_EQ(server.secret("secret/new"), std::nullopt);
}

TEST(VaultServer, AnswersLikeTheVersionedEngineOnItsMounts) {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  VaultServer server(options);
  server.putSecret("secret/app", R"({"user": "alice"})");
  std::string v1 = server.url() + "/v1/";
  auto write = [](const std::string& method, const std::string& body) {
    return std::vector<std::string>{"-X", method, "--data-binary", body};
  };
  const std::string warning =
      R"(["Invalid path for a versioned K/V secrets engine. See the API docs for the appropriate API )"
      R"(endpoints to use. If using the Vault CLI, use 'vault kv COMMAND' for this operation."])";
  auto warned = [&](const std::string& command) {
    return kvReply("null", std::regex_replace(warning, std::regex("COMMAND"), command));
  };
  const std::string casMismatch =
      R"({"errors":["check-and-set parameter did not match the current version"]})";
  const std::string noData = R"({"errors":["no data provided"]})";
  struct Step {
    std::vector<std::string> args;  // the URL follows
    std::string path;
    int status;
    std::string body;  // literal but for "UUID"
  };
  // putSecret made version 1 of secret/app, so cas 0 is refused, while cas 1 matches it and
  // creates version 2. A new path takes cas 0 and starts at version 1. A body without an object
  // under data, or not JSON at all, gets "no data provided". DELETE under data/ marks the current
  // version deleted; a read is then 404 with data null and metadata holding the deletion time.
  // Paths without data/ on a versioned mount are 404, with a warning naming the CLI command for
  // the method.
  const Step steps[] = {
      {{},
       "secret/data/app",
       200,
       kvReply(R"({"data":{"user": "alice"},"metadata":)" + versionMetadata(1) + "}")},
      {write("POST", R"({"data":{"b":1},"options":{"cas":0}})"), "secret/data/app", 400, casMismatch},
      {write("PUT", R"({"data":{"b":1,"a":"é"},"options":{"cas":1}})"), "secret/data/app", 200,
       kvReply(versionMetadata(2))},
      {{},
       "secret/data/app",
       200,
       kvReply(R"({"data":{"b":1,"a":"é"},"metadata":)" + versionMetadata(2) + "}")},
      {write("POST", R"({"data":{"k":"v"},"options":{"cas":0}})"), "secret/data/new", 200,
       kvReply(versionMetadata(1))},
      {write("POST", R"({"k":"v"})"), "secret/data/new", 400, noData},
      {write("POST", R"({"data":"v"})"), "secret/data/new", 400, noData},
      {write("POST", "not json"), "secret/data/new", 400, noData},
      {{}, "secret/data/missing", 404, R"({"errors":[]})"},
      {{"-X", "DELETE"}, "secret/data/app", 204, ""},
      {{}, "secret/data/app", 404, kvReply(R"({"data":null,"metadata":)" + versionMetadata(2, true) + "}")},
      // The deleted version still counts as the current one.
      {write("POST", R"({"data":{},"options":{"cas":1}})"), "secret/data/app", 400, casMismatch},
      {{}, "secret/app", 404, warned("get")},
      {write("POST", R"({"k":"v"})"), "secret/app", 404, warned("put")},
      {{"-X", "DELETE"}, "secret/new", 404, warned("delete")},
      {{}, "sys/internal/ui/mounts/secret/app", 200, mountLookupReply("secret/", "2")},
      {{}, "sys/internal/ui/mounts/kv/team/app", 200, mountLookupReply("kv/", "1")},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = step.args;
    args.push_back(v1 + step.path);
    Http reply = curl(args);
    EXPECT_EQ(reply.status, step.status) << args.front() << " " << step.path;
    EXPECT_TRUE(std::regex_match(reply.body, std::regex(literalWithIds(step.body))))
        << step.path << ": " << reply.body;
  }
  // secret() gives the current version's data as stored, or nullopt once it is deleted, while the
  // version number stays 2; putSecret then writes version 3 and makes the secret readable again.
  // secret/new holds the data of its first write, since the later malformed writes stored nothing.
  EXPECT_EQ(server.secret("secret/app"), std::nullopt);
  EXPECT_EQ(server.currentVersion("secret/app"), 2);
  EXPECT_EQ(server.secret("secret/new"), R"({"k":"v"})");
  EXPECT_EQ(server.currentVersion("secret/new"), 1);
  server.putSecret("secret/app", R"({"again": true})");
  EXPECT_EQ(server.secret("secret/app"), R"({"again": true})");
  EXPECT_EQ(server.currentVersion("secret/app"), 3);
}

// Deleting versions by number leaves the others as they are: an older version deleted while a
// newer one stays the latest, and the latest deleted by its number.
TEST(VaultServer, DeletesVersionsByNumber) {
  VaultServer server({.versionedMounts = {"secret/"}});
  server.putSecret("secret/app", R"({"v":1})");
  server.putSecret("secret/app", R"({"v":2})");
  std::string v1 = server.url() + "/v1/";
  auto post = [](const std::string& body) { return std::vector<std::string>{"-X", "POST", "--data-binary", body}; };
  const std::string noVersion = R"({"errors":["no version number provided"]})";
  struct Step {
    std::vector<std::string> args;  // the URL follows
    std::string path;
    int status;
    std::string body;  // literal but for "UUID"
  };
  // Version 1 is deleted while 2 stays current and readable. Deleting a version that doesn't
  // exist, even of a missing secret, still gives 204. An empty or absent versions list, or a list
  // of strings, is refused with 400. Deleting 2 by number then hides the latest, like a plain
  // DELETE.
  const Step steps[] = {
      {post(R"({"versions":[1]})"), "secret/delete/app", 204, ""},
      {{}, "secret/data/app", 200, kvReply(R"({"data":{"v":2},"metadata":)" + versionMetadata(2) + "}")},
      {post(R"({"versions":[7]})"), "secret/delete/app", 204, ""},
      {post(R"({"versions":[7]})"), "secret/delete/missing", 204, ""},
      {post(R"({"versions":[]})"), "secret/delete/app", 400, noVersion},
      {post(R"({"other":1})"), "secret/delete/app", 400, noVersion},
      {post(R"({"versions":["2"]})"), "secret/delete/app", 400, R"({"errors":["error parsing versions"]})"},
      {{}, "secret/data/app", 200, kvReply(R"({"data":{"v":2},"metadata":)" + versionMetadata(2) + "}")},
      {post(R"({"versions":[2]})"), "secret/delete/app", 204, ""},
      {{}, "secret/data/app", 404, kvReply(R"({"data":null,"metadata":)" + versionMetadata(2, true) + "}")},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = step.args;
    args.push_back(v1 + step.path);
    Http reply = curl(args);
    // args[3] is the body that post() places after -X, POST and --data-binary; the reads carry
    // only the URL.
    EXPECT_EQ(reply.status, step.status) << step.path << " " << (args.size() > 3 ? args[3] : "");
    EXPECT_TRUE(std::regex_match(reply.body, std::regex(literalWithIds(step.body))))
        << step.path << ": " << reply.body;
  }
  EXPECT_EQ(server.currentVersion("secret/app"), 2);
  EXPECT_EQ(server.secret("secret/app"), std::nullopt);
}

TEST(VaultServer, RequiresTheTokenWhenToldTo) {
  ServerOptions options;
  options.requiredToken = "s.good";
  options.versionedMounts = {"secret/"};
  VaultServer server(options);
  server.putSecret("kv/app", "{}");
  server.putSecret("secret/app", "{}");
  // Each case is tried on an unversioned path, a versioned data path and a mount lookup. The last
  // case's lower-case header name is accepted, so the name is matched regardless of case.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{}, 403},
      {{"-H", "X-Vault-Token: s.bad"}, 403},
      {{"-H", "x-vault-token: s.good"}, 200},
  };
  for (const std::string path : {"kv/app", "secret/data/app", "sys/internal/ui/mounts/secret/app"}) {
    for (const auto& [headers, status] : cases) {
      std::vector<std::string> args = headers;
      args.push_back(server.url() + "/v1/" + path);
      Http reply = curl(args);
      EXPECT_EQ(reply.status, status) << path;
      if (status == 403) {
        EXPECT_EQ(reply.body, R"({"errors":["permission denied"]})");
      }
    }
  }
}

TEST(VaultServer, ScriptedRepliesComeFirstAndCountDown) {
  VaultServer server;
  server.putSecret("secret/app", R"({"k":"v"})");
  // With count 1 the scripted 204 answers once, ahead of the stored secret; after that the store
  // answers.
  server.script("GET", "/v1/secret/app", {204, {}, ""}, 1);
  // Method "*" matches any method, so the POST to secret/zipped gets the same reply as the GET.
  server.script(
      "*", "/v1/secret/zipped",
      {200, {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}, gzipText(R"({"z":1})")});
  server.script("GET", "/v1/secret/moved", {307, {{"Location", server.url() + "/v1/secret/app"}}, ""});
  std::string v1 = server.url() + "/v1/";
  // -i makes curl put the response headers into the body, so the pattern checks the Location line
  // of the 307; -L follows it to the stored secret.
  const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
      {{v1 + "secret/app"}, 204, ""},
      {{v1 + "secret/app"}, 200, envelopeOf(R"({"k":"v"})")},  // the scripted 204 was used up
      {{"--compressed", v1 + "secret/zipped"}, 200, R"(\{"z":1\})"},
      {{"--compressed", "-X", "POST", "-d", "{}", v1 + "secret/zipped"}, 200, R"(\{"z":1\})"},
      {{"-i", v1 + "secret/moved"}, 307, R"([\s\S]*\r\nLocation: )" + v1 + R"(secret/app\r\n[\s\S]*)"},
      {{"-L", v1 + "secret/moved"}, 200, envelopeOf(R"({"k":"v"})")},
  };
  for (const auto& [args, status, pattern] : cases) {
    Http reply = curl(args);
    EXPECT_EQ(reply.status, status) << args.back();
    EXPECT_TRUE(std::regex_match(reply.body, std::regex(pattern))) << reply.body;
  }
  // The gzip body reaches the client as scripted, not compressed again or decoded.
  Http raw = curl({"-H", "Accept-Encoding: gzip", v1 + "secret/zipped"});
  EXPECT_EQ(raw.body, gzipText(R"({"z":1})"));
}

TEST(VaultServer, RunsActionsBeforeReplying) {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  VaultServer server(options);
  server.putSecret("secret/app", R"({"v":1})");
  size_t recordedBefore = 0;
  // Another writer gets in just before the first read is answered, and only then.
  server.beforeReply(
      "GET", "/v1/secret/data/app",
      [&] {
        // The request is recorded before the action runs, so the count read here is 1. With count
        // 1 the action runs on the first read only, which already returns version 2, and the
        // second read finds no version 3.
        recordedBefore = server.requests().size();
        server.putSecret("secret/app", R"({"v":2})");
      },
      1);
  int seen = 0;
  // An action without a count runs for every matching request, including those answered by a
  // script, and "*" lets both the GET and the POST count.
  server.beforeReply("*", "/v1/scripted", [&] { ++seen; });
  server.script("*", "/v1/scripted", {204, {}, ""});
  std::string v1 = server.url() + "/v1/";
  for (int i = 0; i < 2; ++i) {
    Http reply = curl({v1 + "secret/data/app"});
    EXPECT_TRUE(std::regex_match(
        reply.body,
        std::regex(literalWithIds(kvReply(R"({"data":{"v":2},"metadata":)" + versionMetadata(2) + "}")))))
        << reply.body;
  }
  EXPECT_EQ(recordedBefore, 1u);
  EXPECT_EQ(server.currentVersion("secret/app"), 2);
  EXPECT_EQ(curl({v1 + "scripted"}).status, 204);
  EXPECT_EQ(curl({"-X", "POST", "-d", "{}", v1 + "scripted"}).status, 204);
  EXPECT_EQ(seen, 2);
}

TEST(VaultServer, RecordsEveryRequestAsSent) {
  VaultServer server;
  server.putSecret("secret/app", R"({"k":"v"})");
  server.script("GET", "/v1/scripted", {204, {}, ""});
  std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  // The PUT's target keeps its %20 and its query in the record, and path drops the query without
  // decoding; the body is stored under the decoded name, secret/x y.
  curl({"-X", "PUT", "-H", "X-Vault-Token: s.1", "-H", "X-Mixed-Case: Value", "--data-binary", "a=b&c",
        server.url() + "/v1/secret/x%20y?version=2"});
  // httplib alone would drop the empty value and percent-decode the other.
  curl({"-H", "X-Vault-Token;", "-H", "X-Percent: a%41b ", server.url() + "/v1/scripted"});
  // A path with no route is recorded all the same, as the third entry.
  curl({server.url() + "/nowhere"});
  // -x sends the request as if to a proxy, with the absolute URL as the target. The server records
  // it whole, takes /v1/secret/app as the path and vault.example:8200 from Host, and still answers
  // from its own store.
  Http proxied = curl({"-x", server.url(), "http://vault.example:8200/v1/secret/app?x=1"});
  EXPECT_EQ(proxied.status, 200);
  EXPECT_EQ(server.secret("secret/x y"), "a=b&c");

  struct Expected {
    std::string method, target, path, host, body;
  };
  const Expected expected[] = {
      {"PUT", "/v1/secret/x%20y?version=2", "/v1/secret/x%20y", hostPort, "a=b&c"},
      {"GET", "/v1/scripted", "/v1/scripted", hostPort, ""},
      {"GET", "/nowhere", "/nowhere", hostPort, ""},
      {"GET", "http://vault.example:8200/v1/secret/app?x=1", "/v1/secret/app", "vault.example:8200", ""},
  };
  std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    const RecordedRequest& r = requests[i];
    EXPECT_EQ(r.method, expected[i].method);
    EXPECT_EQ(r.target, expected[i].target);
    EXPECT_EQ(r.path, expected[i].path);
    EXPECT_EQ(r.header("Host"), expected[i].host);
    EXPECT_EQ(r.body, expected[i].body);
    // Header names are kept in lower case, and only headers the client sent appear.
    for (const auto& [name, value] : r.headers) {
      EXPECT_FALSE(std::regex_search(name, std::regex("[A-Z]"))) << name;
      EXPECT_NE(name, "remote_addr") << "added by the server, not sent";
    }
  }
  // header() finds names in any case. "X-Vault-Token;" is curl's way to send the header with an
  // empty value, recorded as "" and unlike the third request's absent header, which gives nullopt.
  // The trailing space of x-percent is dropped.
  EXPECT_EQ(requests[0].headers.count("x-vault-token"), 1u);
  EXPECT_EQ(requests[0].header("x-mixed-case"), "Value");
  EXPECT_EQ(requests[1].header("X-Vault-Token"), "");
  EXPECT_EQ(requests[1].header("x-percent"), "a%41b");
  EXPECT_EQ(requests[2].header("X-Vault-Token"), std::nullopt);
  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

TEST(VaultServer, ServesTlsWithATestCa) {
  TempDir dir;
  TestCa ca = makeTestCa(dir.path());
  ServerOptions options;
  options.tls = true;
  options.certFile = ca.certFile;
  options.keyFile = ca.keyFile;
  VaultServer server(options);
  server.putSecret("secret/app", "{}");
  // With tls set, the URL switches to https while keeping the loopback address.
  EXPECT_EQ(server.url(), "https://127.0.0.1:" + std::to_string(server.port()));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    std::string url = "https://" + host + ":" + std::to_string(server.port()) + "/v1/secret/app";
    // With the test CA given, the server certificate is accepted under both the address and
    // localhost.
    EXPECT_EQ(curl({"--cacert", ca.caFile, url}).status, 200) << host;
    RunOptions plainCurl;
    plainCurl.program = "/usr/bin/curl";
    plainCurl.args = {"-q", "-sS", url};
    RunResult untrusted = run(plainCurl);
    EXPECT_EQ(untrusted.exitCode, 60) << untrusted.err;  // certificate not trusted
  }
}

TEST(VaultServer, DemandsAClientCertificateWhenToldTo) {
  TempDir dir;
  TestCa ca = makeTestCa(dir.path(), "DNS:vault.test,IP:127.0.0.1");
  ClientCert client = makeClientCert(ca, dir.path());
  ServerOptions options;
  options.tls = true;
  options.certFile = ca.certFile;
  options.keyFile = ca.keyFile;
  options.clientCaFile = ca.caFile;
  VaultServer server(options);
  server.putSecret("secret/app", "{}");
  std::string port = std::to_string(server.port());
  const std::vector<std::string> withCert = {"--cert", client.certFile, "--key", client.keyFile};
  struct Case {
    std::vector<std::string> args;
    std::string host;
    int exitCode;  // -1: any failure
    std::string serverName;
  };
  const Case cases[] = {
      {{}, "vault.test", -1, "vault.test"},  // the server ends the handshake: no certificate
      {withCert, "vault.test", 0, "vault.test"},
      {withCert, "127.0.0.1", 0, ""},            // no server name is sent for an address
      {withCert, "localhost", 60, "localhost"},  // not a name the server certificate holds
  };
  for (const Case& c : cases) {
    RunOptions request;
    request.program = "/usr/bin/curl";
    request.args = {"-q", "-sS", "--cacert", ca.caFile, "--resolve", c.host + ":" + port + ":127.0.0.1"};
    request.args.insert(request.args.end(), c.args.begin(), c.args.end());
    request.args.push_back("https://" + c.host + ":" + port + "/v1/secret/app");
    // Requests are cleared before each case, so the count below belongs to that case alone. A
    // request is recorded only when the handshake succeeded, and lastServerName gives the name
    // sent in the latest handshake.
    server.clearRequests();
    RunResult result = run(request);
    // Which error curl reports for the ended handshake depends on when it notices (35, 55, 56).
    EXPECT_TRUE(c.exitCode < 0 ? result.exitCode != 0 : result.exitCode == c.exitCode)
        << c.host << ": " << result.exitCode << " " << result.err;
    EXPECT_EQ(server.requests().size(), c.exitCode == 0 ? 1u : 0u) << c.host;
    EXPECT_EQ(server.lastServerName(), c.serverName) << c.host;
  }
}

TEST(VaultServer, TakesAndServesLargeSecrets) {
  VaultServer server;
  std::string big = R"({"blob":")" + std::string(45 << 20, 'x') + R"("})";
  std::string url = server.url() + "/v1/secret/big";
  // @- makes curl read the 45 MiB body from stdin, which run() feeds from stdinText.
  EXPECT_EQ(curl({"--data-binary", "@-", url}, big).status, 204);
  EXPECT_TRUE(server.secret("secret/big") == big);
  Http reply = curl({url});
  EXPECT_EQ(reply.status, 200);
  // The envelope around the data, compared without matching 45 MiB against a regex.
  std::string id = reply.body.substr(15, 36);
  EXPECT_TRUE(std::regex_match(id, std::regex("[-0-9a-f]{36}"))) << reply.body.substr(0, 200);
  EXPECT_TRUE(reply.body == R"({"request_id":")" + id +
                                R"(","lease_id":"","renewable":false,"lease_duration":2764800,"data":)" +
                                big + R"(,"wrap_info":null,"warnings":null,"auth":null})");
}

}  // namespace
}  // namespace testsupport
