// End-to-end tests of `secrex read`: the JSON and shell forms, and how failures are reported.
#include <fstream>

#include "e2e.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testsupport::ScriptedReply;
using testsupport::VaultServer;

TEST(Read, PrintsTheSecretAsIndentedJsonWithSortedKeysAndEscapes) {
  VaultServer server;
  server.putSecret("secret/app",
                   R"({"b":"2","a":"x<y>&z","nested":{"list":[1,2.5,true,null,"s"],"empty":{},"none":[]},)"
                   R"("seps":"\u2028\u2029","ctl":"\b\f\u0001\u007f","big":12345678901234567890123,)"
                   R"("exp":1e21,"small":1e-7,"one":1.0,"neg":-0,"bad":"\ud800"})");
  RunResult r = secrexAt(server, {"read", "secret/app"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n"
            "\t\"a\": \"x\\u003cy\\u003e\\u0026z\",\n"
            "\t\"b\": \"2\",\n"
            "\t\"bad\": \"\xEF\xBF\xBD\",\n"
            "\t\"big\": 12345678901234567890123,\n"
            "\t\"ctl\": \"\\u0008\\u000c\\u0001\x7f\",\n"
            "\t\"exp\": 1e+21,\n"
            "\t\"neg\": -0,\n"
            "\t\"nested\": {\n"
            "\t\t\"empty\": {},\n"
            "\t\t\"list\": [\n"
            "\t\t\t1,\n"
            "\t\t\t2.5,\n"
            "\t\t\ttrue,\n"
            "\t\t\tnull,\n"
            "\t\t\t\"s\"\n"
            "\t\t],\n"
            "\t\t\"none\": []\n"
            "\t},\n"
            "\t\"one\": 1,\n"
            "\t\"seps\": \"\\u2028\\u2029\",\n"
            "\t\"small\": 1e-7\n"
            "}\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/v1/secret/app");
}

TEST(Read, InvalidUtf8FromTheServerIsWrittenAsReplacementCharacters) {
  VaultServer server;
  server.script("GET", "/v1/secret/raw",
                ScriptedReply{200,
                              {},
                              "{\"data\":{\"k\":\"a\xff"
                              "b\xc3(\"}}"});
  RunResult r = secrexAt(server, {"read", "secret/raw"});
  // The reader turns each bad byte into U+FFFD, which the writer then shows as itself.
  EXPECT_EQ(r.out,
            "{\n\t\"k\": \"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD(\"\n}\n");
}

TEST(Read, EmptySecretPrintsEmptyObjectOrNothing) {
  VaultServer server;
  server.script("GET", "/v1/secret/empty", ScriptedReply{204, {}, ""});
  RunResult json = secrexAt(server, {"read", "secret/empty"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out, "{}\n");
  RunResult shell = secrexAt(server, {"read", "--shell", "secret/empty"});
  EXPECT_EQ(shell.exitCode, 0);
  EXPECT_EQ(shell.out, "");
  EXPECT_EQ(shell.err, "");
}

TEST(Read, ReplyBodiesAreReadLeniently) {
  struct Case {
    const char* body;
    const char* out;
  };
  const Case cases[] = {
      {R"({"data":{"a":"1"}} trailing garbage {)", "{\n\t\"a\": \"1\"\n}\n"},
      {R"(  {"data":{"a":"1"},"data":{"a":"2"}})", "{\n\t\"a\": \"2\"\n}\n"},
      {R"({"data":{"a":"1","a":"3"}})", "{\n\t\"a\": \"3\"\n}\n"},
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.script("GET", "/v1/secret/x", ScriptedReply{200, {}, c.body});
    RunResult r = secrexAt(server, {"read", "secret/x"});
    EXPECT_EQ(r.exitCode, 0) << c.body;
    EXPECT_EQ(r.out, c.out) << c.body;
  }
}

TEST(Read, FailuresAreReportedWithTheUsageAndExitStatusOne) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {404, R"({"errors":[]})", "404 : path secret/x was not found"},
      {403, R"({"errors":["permission denied"]})", "403 : [permission denied]"},
      {500, "<html>oops</html>", "500 : <nil>"},
      {503, R"({"errors":{"b":1000000,"a":[true,null,0.00001]}})", "503 : map[a:[true <nil> 1e-05] b:1e+06]"},
      {400, R"({"warnings":["w"]})", "400 : <nil>"},
      {200, R"({"data":"not an object"})", "200 : the reply to the read of secret/x held no data object"},
      {200, "not json", "200 : the reply to the read of secret/x held no data object"},
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.script("GET", "/v1/secret/x", ScriptedReply{c.status, {}, c.body});
    RunResult r = secrexAt(server, {"read", "secret/x"});
    EXPECT_EQ(r.exitCode, 1) << c.body;
    EXPECT_EQ(r.out, "") << c.body;
    EXPECT_EQ(r.err, readError(c.message)) << c.body;
  }
}

TEST(Read, RequiredTokenMismatchIsPermissionDenied) {
  VaultServer server({.requiredToken = "right"});
  server.putSecret("secret/app", R"({"a":"1"})");
  RunResult wrong = secrexAt(server, {"read", "secret/app"}, {{"VAULT_TOKEN", "wrong"}});
  EXPECT_EQ(wrong.err, readError("403 : [permission denied]"));
  RunResult right = secrexAt(server, {"read", "secret/app", "--token", "right"});
  EXPECT_EQ(right.exitCode, 0);
  EXPECT_EQ(right.out, "{\n\t\"a\": \"1\"\n}\n");
}

TEST(ReadShell, PrintsOneExportLinePerKeyInKeyOrder) {
  VaultServer server;
  server.putSecret(
      "secret/db",
      R"({"DB_PASS":"it's","B":"line\nbreak \"q\" back\\slash","A":"\u00e9\ud83d\ude00\u0007\u007f"})");
  RunResult r = secrexAt(server, {"read", "--shell", "secret/db"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "A=$'\\xc3\\xa9\\xf0\\x9f\\x98\\x80\\a\\x7f'; export A;\n"
            "B=$'line\\nbreak \\\"q\\\" back\\\\slash'; export B;\n"
            "DB_PASS=$'it\\x27s'; export DB_PASS;\n");
}

TEST(ReadShell, KeysThatAreNotShellNamesAreLeftOutWithAWarning) {
  VaultServer server;
  server.putSecret(
      "secret/app",
      R"({"x=1; touch pwned; y":"v","1abc":"v","ok_1":"yes","_u":"u","a-b":"v","":"v","\u00e9":"v"})");
  testsupport::TempDir dir;
  RunResult r = secrexAt(server, {"read", "-s", "secret/app"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "_u=$'u'; export _u;\nok_1=$'yes'; export ok_1;\n");
  EXPECT_EQ(r.err,
            "Warning: skipping key \"\": not a valid shell variable name\n"
            "Warning: skipping key \"1abc\": not a valid shell variable name\n"
            "Warning: skipping key \"a-b\": not a valid shell variable name\n"
            "Warning: skipping key \"x=1; touch pwned; y\": not a valid shell variable name\n"
            "Warning: skipping key \"\xC3\xA9\": not a valid shell variable name\n");
}

TEST(ReadShell, ValuesThatAreNotStringsAreExportedAsCompactJson) {
  VaultServer server;
  server.putSecret("secret/app",
                   R"({"n":42,"f":1.5,"b":true,"z":null,"o":{"k":["a",1]},"big":123456789012345678901})");
  RunResult r = secrexAt(server, {"read", "--shell", "secret/app"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "b=$'true'; export b;\n"
            "big=$'123456789012345678901'; export big;\n"
            "f=$'1.5'; export f;\n"
            "n=$'42'; export n;\n"
            "o=$'{\\\"k\\\":[\\\"a\\\",1]}'; export o;\n"
            "z=$'null'; export z;\n");
}

TEST(ReadShell, EvalInBashGivesBackEveryStoredString) {
  const std::vector<std::string> values = {"it's",
                                           "two\nlines",
                                           "tab\there",
                                           "quote\" and \\ backslash",
                                           "$HOME `id` $(id) ${x}",
                                           "caf\xC3\xA9 \xF0\x9F\x98\x80",
                                           "\x01\x02\x1b[31m\x7f",
                                           "'single' \"double\"",
                                           " leading and trailing ",
                                           "",
                                           "\\x27 \\n literal escapes",
                                           "!history !! event",
                                           "\r\n crlf"};
  std::string data = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string escaped;
    for (unsigned char c : values[i]) {
      if (c == '"' || c == '\\') {
        escaped += '\\';
        escaped += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        escaped += buf;
      } else {
        escaped += static_cast<char>(c);
      }
    }
    data += (i ? "," : "") + std::string("\"V") + std::to_string(i) + "\":\"" + escaped + "\"";
  }
  data += "}";
  VaultServer server;
  server.putSecret("secret/awkward", data);
  RunResult lines = secrexAt(server, {"read", "--shell", "secret/awkward"});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;

  testsupport::TempDir dir;
  std::string script = dir.write("lines.sh", lines.out);
  std::string print =
      "eval \"$(cat " + script + ")\"; for i in $(seq 0 " + std::to_string(values.size() - 1) +
      "); do v=V$i; printf '%s\\0' \"${!v}\"; env | grep -c \"^V$i=\" >/dev/null || echo notexported; done";
  testsupport::RunOptions bash;
  bash.program = "/bin/bash";
  bash.args = {"-c", print};
  RunResult evaluated = testsupport::run(bash);
  ASSERT_EQ(evaluated.exitCode, 0) << evaluated.err;
  std::string expected;
  for (const auto& v : values) expected += v + std::string(1, '\0');
  EXPECT_EQ(evaluated.out, expected);
}

}  // namespace
}  // namespace e2e
