// End-to-end tests of `secrex get`: one value of a secret, a string as its bytes and anything
// else as read's JSON form, with no line break added unless standard output is a terminal.
#include "e2e.h"

namespace e2e {
namespace {

using testing::ElementsAre;
using testsupport::ScriptedReply;
using testsupport::ServerOptions;
using testsupport::VaultServer;

const std::string kGetUse = "get <path> <key>";

ServerOptions versioned() {
  ServerOptions options;
  options.versionedMounts = {"secret/"};
  return options;
}

// One secret holding every kind of value, and what get writes for each key.
const std::string kSecret =
    R"({"ctl":"\u0001\b\t\n\f\r\u001b[31m\u001f\u007f","quotes":"it's \"q\" \\ \\n $HOME `x`",)"
    R"("utf8":"caf\u00e9 \u2028 \ud83d\ude00 ✓","html":"<a>&amp;","empty":"","nl":"line\n",)"
    R"("spaces":"  padded  ","big":12345678901234567890123,"one":1.0,"neg":-2.5e-3,"yes":true,)"
    R"("no":false,"none":null,"obj":{"b":[1,"x"],"a":{}},"list":[],"bad":"a\ud800b"})";

struct Case {
  std::string key;
  std::string out;
};
const Case kCases[] = {
    {"ctl", "\x01\b\t\n\f\r\x1b[31m\x1f\x7f"},
    {"quotes", "it's \"q\" \\ \\n $HOME `x`"},
    {"utf8", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xE2\x9C\x93"},
    {"html", "<a>&amp;"},
    {"empty", ""},
    {"nl", "line\n"},
    {"spaces", "  padded  "},
    {"big", "12345678901234567890123"},
    {"one", "1"},
    {"neg", "-0.0025"},
    {"yes", "true"},
    {"no", "false"},
    {"none", "null"},
    {"obj", "{\n\t\"a\": {},\n\t\"b\": [\n\t\t1,\n\t\t\"x\"\n\t]\n}"},
    {"list", "[]"},
    // The reader's replacement for a lone surrogate, as read shows it too.
    {"bad", "a\xEF\xBF\xBD" "b"},
};

TEST(Get, WritesStringsAsStoredAndOtherValuesAsJsonOnBothMountVersions) {
  VaultServer plain, versionedServer(versioned());
  for (VaultServer* server : {&plain, &versionedServer}) {
    server->putSecret("secret/app", kSecret);
    for (const Case& c : kCases) {
      RunResult r = secrexAt(*server, {"get", "secret/app", c.key});
      EXPECT_EQ(r.exitCode, 0) << c.key << ": " << r.err;
      EXPECT_EQ(r.out, c.out) << c.key;
      EXPECT_EQ(r.err, "") << c.key;
    }
  }
}

// The same number as read prints it, so that get and read never disagree about a value.
TEST(Get, NonStringValuesAreWhatReadShows) {
  VaultServer server;
  server.putSecret("secret/app", R"({"exp":1e21,"small":1e-7,"neg":-0})");
  const std::pair<const char*, const char*> rows[] = {{"exp", "1e+21"}, {"small", "1e-7"}, {"neg", "-0"}};
  std::string shown = secrexAt(server, {"read", "secret/app"}).out;
  for (const auto& [key, out] : rows) {
    EXPECT_EQ(secrexAt(server, {"get", "secret/app", key}).out, out);
    EXPECT_NE(shown.find(std::string("\"") + key + "\": " + out), std::string::npos) << shown;
  }
}

TEST(Get, SendsTheRequestsOfRead) {
  VaultServer plain, versionedServer(versioned());
  plain.putSecret("secret/app", R"({"k":"v"})");
  versionedServer.putSecret("secret/app", R"({"k":"v"})");
  EXPECT_EQ(secrexAt(plain, {"get", "secret/app", "k"}).out, "v");
  EXPECT_THAT(requestLines(plain), ElementsAre("GET /v1/secret/app"));
  EXPECT_EQ(secrexAt(versionedServer, {"get", "secret/app", "k"}).out, "v");
  EXPECT_THAT(requestLines(versionedServer),
              ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                          "GET /v1/secret/data/app"));
}

TEST(Get, AMissingSecretOrKeyIsAnError) {
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  const Row rows[] = {
      {{"get", "secret/missing", "k"}, "404 : path secret/missing was not found"},
      {{"get", "secret/app", "K"}, "key \"K\" was not found in secret/app"},
      {{"get", "secret/app", "no\x1b]0;title\x07"}, "key \"no\\x1b]0;title\\a\" was not found in secret/app"},
      {{"get", "secret/app", ""}, "key \"\" was not found in secret/app"},
      {{"get", "secret/forbidden", "k"}, "403 : [permission denied]"},
  };
  VaultServer plain, versionedServer(versioned());
  for (VaultServer* server : {&plain, &versionedServer}) {
    server->putSecret("secret/app", R"({"k":"v","l":"w"})");
    server->script("GET", "/v1/secret/forbidden", ScriptedReply{403, {}, R"({"errors":["permission denied"]})"});
    for (const Row& row : rows) {
      RunResult r = secrexAt(*server, row.args);
      EXPECT_EQ(r.exitCode, 1) << row.message;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, errorReport(kGetUse, row.message));
    }
  }
}

TEST(Get, WrongNumberOfArgumentsIsAnError) {
  VaultServer server;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "secret/app"}, {"get", "secret/app", "k", "extra"}}) {
    RunResult r = secrexAt(server, args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(errorLine(r).rfind("Error: accepts 2 arg(s), received ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(server.requests().empty());
}

// A large value goes out whole, in pieces, with nothing added.
TEST(Get, ALargeStringIsWrittenWhole) {
  VaultServer server;
  std::string value;
  for (int i = 0; value.size() < (3u << 20); ++i) value += "line " + std::to_string(i) + " \xC3\xA9\n";
  server.putSecret("secret/big", "{\"v\":\"" + [&] {
    std::string escaped;
    for (char c : value) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return escaped;
  }() + "\"}");
  RunResult r = secrexAt(server, {"get", "secret/big", "v"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.size(), value.size());
  EXPECT_TRUE(r.out == value);
}

TEST(Get, AFileGetsTheValueWithoutALineBreak) {
  SKIP_FOR_WINDOWS_BUILD("the shell that redirects the output is a Linux program");
  VaultServer server;
  server.putSecret("secret/app", R"({"token":"s.abc"})");
  testsupport::TempDir dir;
  testsupport::RunOptions options;
  options.program = "sh";
  options.args = {"-c", "\"$0\" get secret/app token > value", testsupport::secrexBinary()};
  options.env = {{"VAULT_ADDR", server.url()}};
  options.cwd = dir.path();
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.read("value"), "s.abc");
}

// On a terminal the value ends its line, so that the prompt starts on a line of its own.
TEST(Get, ATerminalGetsALineBreakAfterTheValue) {
  SKIP_FOR_WINDOWS_BUILD("the pseudo-terminal comes from script(1), a Linux program");
  VaultServer server;
  server.putSecret("secret/app", R"({"token":"s.abc"})");
  testsupport::RunOptions options;
  options.program = "script";
  options.args = {"-qec", "\"$SECREX\" get secret/app token", "/dev/null"};
  options.env = {{"VAULT_ADDR", server.url()}, {"SECREX", testsupport::secrexBinary()}, {"SHELL", "/bin/sh"}};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The terminal turns the line feed into a carriage return and a line feed.
  EXPECT_EQ(r.out, "s.abc\r\n");
}

}  // namespace
}  // namespace e2e
