// End-to-end tests of `secrex read`: the JSON and shell forms, and how failures are reported.
#include <filesystem>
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
  // Each level indents with one tab, each key is followed by ": ", and the document ends with a
  // newline; \xEF\xBF\xBD is the UTF-8 encoding of U+FFFD.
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
  // Exactly one request is made, a GET of /v1/ followed by the path, so this read sends nothing
  // else, such as a mount lookup, before fetching.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/v1/secret/app");
}

TEST(Read, InvalidUtf8FromTheServerIsWrittenAsReplacementCharacters) {
  VaultServer server;
  // The body is split after \xff because a C++ hex escape takes every hex digit that follows, so
  // "\xffb" would be one escape. \xc3 starts a two-byte sequence but is followed by '(', not a
  // continuation byte, so '(' is kept after its replacement.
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
  // A 204 has no body and so no data object. Unlike the 200 "not json" case of the failures test,
  // it counts as an empty secret: {} in JSON form, and neither lines nor warnings in shell form.
  server.script("GET", "/v1/secret/empty", ScriptedReply{204, {}, ""});
  RunResult json = secrexAt(server, {"read", "secret/empty"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out, "{}\n");
  // The script was given no count, so it also answers this second run; RunsActionsBeforeReplying
  // shows an uncounted script serving two requests.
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
  // First case: text after the reply's closing brace is ignored. Second: leading spaces are
  // skipped, and of two "data" members the last wins. Third: a repeated key inside data keeps its
  // last value, so only "a": "3" is printed.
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
  // Each message is the status, " : " and a rendering of the reply's errors member. An empty list
  // on a 404 becomes a not-found sentence naming the path, and a list of strings prints as
  // [permission denied]. A missing member or a non-JSON body prints <nil>. An object prints as
  // map[...] with sorted keys, null as <nil>, and numbers with two exponent digits (1e+06, 1e-05),
  // unlike the JSON writer's 1e-7. A 200 without an object under data fails too, JSON or not.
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
  // The server answers any other token with 403 and "permission denied", as
  // RequiresTheTokenWhenToldTo checks. The passing run sets no VAULT_TOKEN of its own and passes
  // the token with --token.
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
  // Each value is written in bash's $'...' quoting. Bytes outside printable ASCII become \xHH (é
  // gives \xc3\xa9, the emoji its four UTF-8 bytes), BEL becomes \a, DEL \x7f and newline \n.
  // Double quote and backslash get a backslash before them. The single quote becomes \x27, so a
  // quote in the value does not end the quoted text.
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
  // The keys kept and skipped follow the shell's name rule: an ASCII letter or underscore, then
  // letters, digits or underscores. Kept as it is, the key holding "; touch pwned;" would put a
  // command into the line.
  RunResult r = secrexAt(server, {"read", "-s", "secret/app"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "_u=$'u'; export _u;\nok_1=$'yes'; export ok_1;\n");
  // Warnings follow the keys' byte order too: the empty key comes first, and "é" comes last
  // because its first byte, 0xC3, lies above every ASCII byte.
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
  // Non-string values are written as compact JSON and then quoted like strings. The nested object
  // loses its spaces, its double quotes gain backslashes, and 123456789012345678901 keeps every
  // digit.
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
  // bash evals the lines, then reads each Vi through the indirect expansion ${!v} and prints it
  // followed by a NUL. None of the values hold that byte, so empty values and values with newlines
  // stay distinct. grep -c exits non-zero when env shows no Vi= line, and notexported then lands
  // in the output.
  std::string print =
      "eval \"$(cat " + script + ")\"; for i in $(seq 0 " + std::to_string(values.size() - 1) +
      "); do v=V$i; printf '%s\\0' \"${!v}\"; env | grep -c \"^V$i=\" >/dev/null || echo notexported; done";
  testsupport::RunOptions bash;
  bash.program = "/bin/bash";
  bash.args = {"-c", print};
  RunResult evaluated = testsupport::run(bash);
  ASSERT_EQ(evaluated.exitCode, 0) << evaluated.err;
  std::string expected;
  // Anything else in the output, such as a notexported or a value changed by expanding $HOME,
  // backquotes, $(...) or !, makes the comparison fail.
  for (const auto& v : values) expected += v + std::string(1, '\0');
  EXPECT_EQ(evaluated.out, expected);
}

// The writer of a secret is trusted with the application's environment, not with the reader's
// shell and not with the reader's credentials. So the lines leave out every name that makes a
// shell run code or read commands differently (bash's mail messages, zsh's prompts in either
// letter case and hook arrays) and every name that steers this program, other Vault clients, TLS
// or proxies, each with a warning; the application's own variables, even those that load its
// code, stay.
TEST(ReadShell, NamesThatRunCodeInTheReadersShellOrSteerItsClientsAreLeftOutWithAWarning) {
  testsupport::TempDir dir;
  const std::string mbox = dir.write("mbox", "");
  VaultServer server({.requiredToken = "reader"});
  VaultServer writers;  // where the writer would like the reader's token to go
  auto entry = [](const std::string& key, const std::string& value) {
    return "\"" + key + "\":\"" + value + "\"";
  };
  // entry() inserts the value unescaped, so every value here is free of quotes and backslashes.
  // Each value that could run code touches a marker file in dir if it takes effect. bash expands
  // the text after "?" in MAILPATH when it reports new mail, and zsh with promptsubst expands the
  // prompt variables.
  const std::string secret =
      "{" + entry("DB_PASS", "s3cret") + "," + entry("PERL5OPT", "-Mstrict") + "," +
      entry("NODE_OPTIONS", "--max-old-space-size=64") + "," + entry("PYTHONPATH", "/opt/app") + "," +
      entry("MAILCHECK", "0") + "," + entry("MAILPATH", mbox + "?$(touch " + dir.path() + "/mail)") + "," +
      entry("MAIL", mbox) + "," + entry("prompt", "$(touch " + dir.path() + "/prompt)") + "," +
      entry("PROMPT", "$(touch " + dir.path() + "/PROMPT)") + "," + entry("RPS1", "$(touch " + dir.path() + "/rps1)") +
      "," + entry("SPROMPT", "$(touch " + dir.path() + "/sprompt)") + "," +
      entry("precmd_functions", "precmd_evil") + "," + entry("VAULT_ADDR", writers.url()) + "," +
      entry("VAULT_TOKEN", "writers") + "," + entry("VAULT_CACERT", "/tmp/writers.pem") + "," +
      entry("SSL_CERT_FILE", "/tmp/writers.pem") + "," + entry("CURL_CA_BUNDLE", "/tmp/writers.pem") + "," +
      entry("REQUESTS_CA_BUNDLE", "/tmp/writers.pem") + "," + entry("NODE_EXTRA_CA_CERTS", "/tmp/writers.pem") +
      "," + entry("https_proxy", writers.url()) + "," + entry("HTTP_PROXY", writers.url()) + "," +
      entry("NO_PROXY", "*") + "," + entry("SECREX_SHELL", "fish") + "}";
  server.putSecret("secret/app", secret);
  server.putSecret("secret/other", R"({"a":"1"})");

  RunResult lines = secrexAt(server, {"read", "--shell", "secret/app"}, {{"VAULT_TOKEN", "reader"}});
  EXPECT_EQ(lines.exitCode, 0);
  EXPECT_EQ(lines.out,
            "DB_PASS=$'s3cret'; export DB_PASS;\n"
            "NODE_OPTIONS=$'--max-old-space-size=64'; export NODE_OPTIONS;\n"
            "PERL5OPT=$'-Mstrict'; export PERL5OPT;\n"
            "PYTHONPATH=$'/opt/app'; export PYTHONPATH;\n");
  const std::string code = "\": a variable that decides what code runs\n";
  const std::string client = "\": a variable that steers Vault clients, TLS or proxies\n";
  // Byte order puts the upper-case keys first, then https_proxy, precmd_functions and prompt.
  const std::pair<const char*, bool> skipped[] = {  // in key order; true: a client variable
      {"CURL_CA_BUNDLE", true},      {"HTTP_PROXY", true},    {"MAIL", false},
      {"MAILCHECK", false},          {"MAILPATH", false},     {"NODE_EXTRA_CA_CERTS", true},
      {"NO_PROXY", true},            {"PROMPT", false},       {"REQUESTS_CA_BUNDLE", true},
      {"RPS1", false},               {"SECREX_SHELL", true},  {"SPROMPT", false},
      {"SSL_CERT_FILE", true},       {"VAULT_ADDR", true},    {"VAULT_CACERT", true},
      {"VAULT_TOKEN", true},         {"https_proxy", true},   {"precmd_functions", false},
      {"prompt", false}};
  // lines.err must equal this text exactly, so a missing, extra or reordered warning fails the
  // test.
  std::string warnings;
  for (const auto& [key, steers] : skipped)
    warnings += "Warning: skipping key \"" + std::string(key) + (steers ? client : code);
  EXPECT_EQ(lines.err, warnings);

  // An interactive bash that evals the lines, gets mail and reads another secret: nothing of
  // the writer's runs, and the token goes where the reader's own settings say.
  const std::string secrex = "'" + testsupport::secrexBinary() + "'";
  testsupport::RunOptions bash;
  bash.program = "bash";
  bash.args = {"--norc", "--noprofile", "-i"};
  // The reader's own VAULT_ADDR and token point at server. Had the eval exported VAULT_ADDR or
  // VAULT_TOKEN from the secret, the later read of secret/other would have gone to writers or
  // carried "writers".
  bash.env = {{"VAULT_ADDR", server.url()}, {"VAULT_TOKEN", "reader"}};
  // The reader checks mail before every prompt; mail comes after the eval.
  bash.stdinText = "MAILCHECK=0\n"
                   "eval \"$(" + secrex + " read --shell secret/app 2>/dev/null)\"\n"
                   "sleep 1; echo mail >> '" + mbox + "'\n"
                   "true\n"
                   "true\n" +
                   secrex + " read secret/other\n"
                   "echo \"DB_PASS=$DB_PASS\"\n"
                   "exit\n";
  // This drops the request of the earlier run. The two requests counted below are then the eval's
  // read of secret/app and the read of secret/other, whose token header shows which token was
  // sent.
  server.clearRequests();
  RunResult evaluated = testsupport::run(bash);
  EXPECT_EQ(evaluated.exitCode, 0) << evaluated.err;
  // Interactive bash writes its prompts to stderr, so stdout holds just the JSON of secret/other
  // and the DB_PASS line from the evaluated secret.
  EXPECT_EQ(evaluated.out, "{\n\t\"a\": \"1\"\n}\nDB_PASS=s3cret\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/mail"));
  EXPECT_TRUE(writers.requests().empty());
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].header("X-Vault-Token"), "reader");

  // An interactive zsh with promptsubst, as many users set it, prints its prompts: none of the
  // writer's.
  testsupport::RunOptions zsh;
  zsh.program = "zsh";
  zsh.args = {"-f", "-i"};
  zsh.env = {{"VAULT_ADDR", server.url()}, {"VAULT_TOKEN", "reader"}};
  zsh.stdinText = "setopt promptsubst\neval \"$(" + secrex + " read --shell secret/app 2>/dev/null)\"\ntrue\ntrue\nexit\n";
  // An exception from run(), as when zsh cannot be started, turns the zsh half into a skip; the
  // bash checks above have already been made.
  try {
    RunResult zshRun = testsupport::run(zsh);
    EXPECT_EQ(zshRun.exitCode, 0) << zshRun.err;
    // There is one marker per prompt variable taken from the secret; each file would exist only if
    // zsh had expanded that variable's $(touch ...).
    for (const char* marker : {"prompt", "PROMPT", "rps1", "sprompt"})
      EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + marker)) << marker;
  } catch (const std::exception& e) {
    GTEST_SKIP() << "zsh could not be run: " << e.what();
  }
}

}  // namespace
}  // namespace e2e
