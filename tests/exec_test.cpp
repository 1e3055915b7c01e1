// End-to-end tests of `secrex exec`: a real program started with the secrets in its environment,
// on both kinds of mount; what it inherits, what is left out, its arguments, its exit status and
// its signals, and the runs that start nothing.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "e2e.h"

namespace e2e {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testsupport::ServerOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

#define SKIP_WITHOUT_POSIX_CHILD() SKIP_FOR_WINDOWS_BUILD("the child is a POSIX program (env, sh)")

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The variables the child `env` printed, sorted; values holding line breaks are not used here.
std::vector<std::string> envLines(const RunResult& r) {
  std::vector<std::string> lines = linesOf(r.out);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The loopback server with the secrets of the tests, on a mount of the given version.
ServerOptions mountOfVersion(int version) {
  ServerOptions options;
  if (version == 2) options.versionedMounts = {"secret/"};
  return options;
}

// The program exec's rows on either system start: `child EXIT_CODE NAME [ARG...]` writes each ARG
// as "[ARG]" on a line of its own, then "NAME=VALUE" (or "NAME is not set"), and ends with
// EXIT_CODE. On Linux a shell script written to `dir`; for the Windows build child.exe
// (tests/windows/child.cpp), which tests/windows/run names in SECREX_TEST_CHILD. Nothing when
// there is none.
std::optional<std::string> childProgram(const TempDir& dir) {
  if (testsupport::testingWindowsBuild()) {
    const char* child = std::getenv("SECREX_TEST_CHILD");
    return child ? std::optional<std::string>(child) : std::nullopt;
  }
  // (Its own variables have names the tests do not give: a shell variable that is set changes
  // the environment variable of the same name.)
  std::string script = dir.write("child",
                                 "#!/bin/sh\n"
                                 "child_code=$1 child_name=$2\n"
                                 "shift 2\n"
                                 "for child_arg in \"$@\"; do printf '[%s]\\n' \"$child_arg\"; done\n"
                                 "if child_value=$(printenv \"$child_name\"); then\n"
                                 "  printf '%s=%s\\n' \"$child_name\" \"$child_value\"\n"
                                 "else printf '%s is not set\\n' \"$child_name\"; fi\n"
                                 "exit \"$child_code\"\n");
  if (chmod(script.c_str(), 0755) != 0) return std::nullopt;
  return script;
}

#define SKIP_WITHOUT_CHILD(child) \
  if (!(child)) GTEST_SKIP() << "no child program for the Windows build (SECREX_TEST_CHILD, tests/windows/run)"

class ExecOnBothMounts : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Mounts, ExecOnBothMounts, testing::Values(1, 2),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

TEST_P(ExecOnBothMounts, TheChildGetsTheStartingEnvironmentAndOneVariablePerKey) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server(mountOfVersion(GetParam()));
  server.putSecret("secret/app", R"({"user":"alice","pass":"s3 cr\"et $HOME `x`","port":5432,"cfg":{"a":[1,"b"]}})");
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", "env"}, {{"INHERITED", "kept"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected = {"INHERITED=kept",
                                       "VAULT_ADDR=" + server.url(),
                                       "cfg={\"a\":[1,\"b\"]}",
                                       "pass=s3 cr\"et $HOME `x`",
                                       "port=5432",
                                       "user=alice"};
  if (const char* path = std::getenv("PATH")) expected.push_back(std::string("PATH=") + path);
  if (const char* home = std::getenv("HOME")) expected.push_back(std::string("HOME=") + home);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(envLines(r), expected);
  if (GetParam() == 1) {
    EXPECT_THAT(requestLines(server), ElementsAre("GET /v1/secret/app"));
  } else {
    EXPECT_THAT(requestLines(server), ElementsAre("GET /v1/secret/app", "GET /v1/sys/internal/ui/mounts/secret/app",
                                                  "GET /v1/secret/data/app"));
  }
}

// The keys of a secret, values with blanks, quotes, "=" and letters outside ASCII, reach the
// child's environment on Linux and on Windows alike.
TEST_P(ExecOnBothMounts, ASecretsKeysReachTheChildOnEitherSystem) {
  TempDir dir;
  std::optional<std::string> child = childProgram(dir);
  SKIP_WITHOUT_CHILD(child);
  VaultServer server(mountOfVersion(GetParam()));
  server.putSecret("secret/app", R"({"APP_TOKEN":"s3 cr\"et = \\ é ✓","PORT":5432})");
  for (const auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
           {"APP_TOKEN", "APP_TOKEN=s3 cr\"et = \\ é ✓"},
           {"PORT", "PORT=5432"},
           {"INHERITED", "INHERITED=kept"},
           {"ABSENT", "ABSENT is not set"}}) {
    RunResult r = secrexAt(server, {"exec", "secret/app", "--", *child, "0", name}, {{"INHERITED", "kept"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, line + "\n");
  }
}

TEST_P(ExecOnBothMounts, ALaterPathWinsAndAKeyReplacesAnInheritedVariable) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server(mountOfVersion(GetParam()));
  server.putSecret("secret/base", R"({"X":"from base","Y":"base only","SHARED":"base"})");
  server.putSecret("secret/override", R"({"X":"from override","SHARED":"override"})");
  RunResult r = secrexAt(server, {"exec", "secret/base", "secret/override", "--", "env"},
                         {{"SHARED", "inherited"}, {"OTHER", "inherited"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = envLines(r);
  EXPECT_THAT(lines, Contains("X=from override"));
  EXPECT_THAT(lines, Contains("Y=base only"));
  EXPECT_THAT(lines, Contains("OTHER=inherited"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("SHARED="); }),
            1);
  EXPECT_THAT(lines, Contains("SHARED=override"));
}

TEST_P(ExecOnBothMounts, AFailedReadStartsNothingAndIsReportedAsReadReportsIt) {
  VaultServer server(mountOfVersion(GetParam()));
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir dir;
  RunResult r = secrexAt(server, {"exec", "secret/app", "secret/missing", "--", "touch", "started"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(errorLine(r), "Error: 404 : path secret/missing was not found");
  EXPECT_EQ(r.out, "");
  struct stat info {};
  EXPECT_NE(stat((dir.path() + "/started").c_str(), &info), 0) << "the command was started";
}

TEST(Exec, ArgumentsReachTheChildAsGivenWithNoShellAndFlagsAfterTheDashesUntouched) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir dir;
  std::string script = dir.write("args", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", script, "two words", "", "--help", "-u", "$a", "*",
                                  "'q' \"d\"", "--", "semi;colon"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[two words]\n[]\n[--help]\n[-u]\n[$a]\n[*]\n['q' \"d\"]\n[--]\n[semi;colon]\n");
  // And a program found on PATH: env's own flags are env's.
  RunResult viaPath = secrexAt(server, {"exec", "secret/app", "--", "env", "-i", "ONLY=this", "env"});
  ASSERT_EQ(viaPath.exitCode, 0) << viaPath.err;
  EXPECT_EQ(viaPath.out, "ONLY=this\n");
}

// The exit status is the child's own; one that cannot be found or run is a shell's 127 or 126.
TEST(Exec, TheExitStatusIsTheChildsOwn) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir dir;
  std::string notExecutable = dir.write("plain", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(notExecutable.c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> command;
    int status;
    std::string errorLine;
  };
  const Case cases[] = {
      {{"sh", "-c", "exit 0"}, 0, ""},
      {{"sh", "-c", "exit 3"}, 3, ""},
      {{"sh", "-c", "echo out; echo err >&2; exit 42"}, 42, ""},
      {{notExecutable}, 126, "Error: cannot run \"" + notExecutable + "\": permission denied"},
      {{dir.path()}, 126, "Error: cannot run \"" + dir.path() + "\": permission denied"},
      {{dir.path() + "/absent"}, 127, "Error: command not found: \"" + dir.path() + "/absent\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"exec", "secret/app", "--"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    RunResult r = secrexAt(server, args);
    EXPECT_EQ(r.exitCode, c.status) << c.command[0] << ": " << r.err;
    if (!c.errorLine.empty()) {
      EXPECT_EQ(errorLine(r), c.errorLine);
    }
  }
}

// No shell reads the arguments on either system; on Windows they are quoted by the rules the
// child's C runtime reads its command line by: blanks, quotes, backslashes before a quote or at
// the end, and empty arguments come through as given.
TEST(Exec, TheChildGetsItsArgumentsAsGivenOnEitherSystem) {
  TempDir dir;
  std::optional<std::string> child = childProgram(dir);
  SKIP_WITHOUT_CHILD(child);
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "",
                                              "\"quoted\"",
                                              "say \"hi\" twice",
                                              "\"",
                                              "\"\"",
                                              "back\\slash",
                                              "before\\\"quote",
                                              "two\\\\\"quotes",
                                              "trailing\\",
                                              "C:\\Program Files\\",
                                              "\\\\server\\share",
                                              "tab\there",
                                              " leading and trailing ",
                                              "%PATH% $HOME `x` ^&|<>*?",
                                              "ünïcödé ✓",
                                              "--",
                                              "--help"};
  std::vector<std::string> args = {"exec", "secret/app", "--", *child, "0", "a"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  RunResult r = secrexAt(server, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(r.out, expected + "a=1\n");
  EXPECT_EQ(r.err, "");
}

// The run ends with the child's exit code on either system, and with a shell's 127 when the
// program named is not there (by a path, or by a name on PATH: see below).
TEST(Exec, TheRunEndsWithTheChildsExitCodeOnEitherSystem) {
  TempDir dir;
  std::optional<std::string> child = childProgram(dir);
  SKIP_WITHOUT_CHILD(child);
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  for (int code : {0, 1, 3, 42, 126, 127, 255}) {
    RunResult r = secrexAt(server, {"exec", "secret/app", "--", *child, std::to_string(code), "a"});
    EXPECT_EQ(r.exitCode, code) << r.err;
    EXPECT_EQ(r.out, "a=1\n") << code;
    EXPECT_EQ(r.err, "") << code;
  }
  const std::string absent = dir.path() + "/absent";
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", absent, "0", "a"});
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_EQ(errorLine(r), "Error: command not found: \"" + absent + "\"");
  EXPECT_EQ(r.out, "");
}

// A name without a folder is looked up on PATH: on Windows the system's PATH (Wine adds
// WINEPATH's folders to it), where "child" is found as child.exe.
TEST(Exec, AChildNamedWithoutAFolderIsFoundOnPathOnEitherSystem) {
  TempDir dir;
  std::optional<std::string> child = childProgram(dir);
  SKIP_WITHOUT_CHILD(child);
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  std::string folder = std::filesystem::path(*child).parent_path().string();
  std::string windowsFolder = "Z:" + folder;
  std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
  const char* path = std::getenv("PATH");
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", "child", "5", "a", "found"},
                         {{"PATH", folder + ":" + (path ? path : "/usr/bin:/bin")}, {"WINEPATH", windowsFolder}});
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.out, "[found]\na=1\n");
}

TEST(Exec, ACommandNotOnPathEndsWith127) {
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", "secrex-no-such-program", "arg"});
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_EQ(errorLine(r), "Error: command not found: \"secrex-no-such-program\"");
}

// secrex replaces itself with the child, so a signal that ends the child ends the run with it.
TEST(Exec, ASignalReachesTheChildAndEndsTheRunAsIt) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", "sh", "-c", "echo $$; kill -TERM $$; sleep 5"});
  EXPECT_EQ(r.exitCode, 128 + 15) << r.err;
}

TEST(Exec, UpcaseAndSanitizeRenameKeysBeforeTheSkipRule) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server;
  server.putSecret("secret/app", R"({"db-password":"pw","1st":"one","api.key":"k","path":"not PATH"})");
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> variables;  // of the secret, sorted
    std::vector<std::string> warnings;
  };
  // "path" is zsh's array tied to PATH: left out under either name.
  const std::string pathSkipped = "Warning: skipping key \"path\": a variable that decides what code runs";
  const std::string pathUpSkipped =
      "Warning: skipping key \"path\" (as \"PATH\"): a variable that decides what code runs";
  const Case cases[] = {
      {{},
       {},
       {"Warning: skipping key \"1st\": not a valid shell variable name",
        "Warning: skipping key \"api.key\": not a valid shell variable name",
        "Warning: skipping key \"db-password\": not a valid shell variable name", pathSkipped}},
      {{"--sanitize"}, {"_1st=one", "api_key=k", "db_password=pw"}, {pathSkipped}},
      {{"--upcase"},
       {},
       {"Warning: skipping key \"1st\" (as \"1ST\"): not a valid shell variable name",
        "Warning: skipping key \"api.key\" (as \"API.KEY\"): not a valid shell variable name",
        "Warning: skipping key \"db-password\" (as \"DB-PASSWORD\"): not a valid shell variable name",
        pathUpSkipped}},
      {{"--upcase", "--sanitize"}, {"API_KEY=k", "DB_PASSWORD=pw", "_1ST=one"}, {pathUpSkipped}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"exec"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"secret/app", "--", "env", "-u", "PATH", "-u", "HOME", "-u", "VAULT_ADDR", "env"});
    RunResult r = secrexAt(server, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(envLines(r), c.variables) << testing::PrintToString(c.flags);
    std::vector<std::string> warnings = linesOf(r.err);
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, c.warnings) << testing::PrintToString(c.flags);
  }
}

// The rule and the warnings of read --shell: keys that are no names, or that decide what code runs
// or steer Vault clients, TLS or proxies, are left out; and a NUL byte no environment can hold.
TEST(Exec, SkipsTheNamesReadShellSkipsWithItsWarnings) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server;
  server.putSecret("secret/app", R"({"PATH":"/evil","LD_PRELOAD":"/evil.so","BASH_ENV":"/evil.sh",)"
                                 R"("VAULT_ADDR":"http://evil","VAULT_TOKEN":"t","https_proxy":"http://evil",)"
                                 R"("bad name":"x","nul":"a\u0000b","ok":"yes"})");
  RunResult shell = secrexAt(server, {"read", "--shell", "secret/app"});
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", "env"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = envLines(r);
  EXPECT_THAT(lines, Contains("ok=yes"));
  EXPECT_THAT(lines, Contains("VAULT_ADDR=" + server.url()));
  for (const char* name : {"LD_PRELOAD=", "BASH_ENV=", "VAULT_TOKEN=", "https_proxy=", "nul=", "PATH=/evil"})
    EXPECT_THAT(lines, Not(Contains(HasSubstr(name)))) << name;
  // The same warnings as read --shell, in the same order, and one for the NUL byte.
  std::vector<std::string> warnings = linesOf(r.err);
  std::vector<std::string> shellWarnings = linesOf(shell.err);
  EXPECT_THAT(warnings, Contains("Warning: skipping key \"nul\": an environment variable cannot hold a NUL byte"));
  warnings.erase(std::remove(warnings.begin(), warnings.end(),
                             "Warning: skipping key \"nul\": an environment variable cannot hold a NUL byte"),
                 warnings.end());
  shellWarnings.erase(std::remove_if(shellWarnings.begin(), shellWarnings.end(),
                                     [](const std::string& l) { return l.find("\"nul\"") != std::string::npos; }),
                      shellWarnings.end());
  EXPECT_EQ(warnings, shellWarnings);
  EXPECT_EQ(warnings.size(), 7u) << r.err;
}

// What a .env file set is secrex's own setting (here the token it reads with): the child does not
// get it.
TEST(Exec, WhatDotEnvSetIsNotPassedOn) {
  SKIP_WITHOUT_POSIX_CHILD();
  VaultServer server({.requiredToken = "from-dotenv"});
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir dir;
  dir.write(".env", "VAULT_TOKEN=from-dotenv\nAPP_SETTING=from-dotenv\n");
  RunResult r = secrexAt(server, {"exec", "secret/app", "--", "env"}, {{"STARTED_WITH", "yes"}}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = envLines(r);
  EXPECT_THAT(lines, Contains("a=1"));
  EXPECT_THAT(lines, Contains("STARTED_WITH=yes"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("from-dotenv"))));
}

// Without "--" there is no telling where the paths end: nothing is read, nothing started.
TEST(Exec, TheDashesAreRequiredAndBothSidesMustHoldSomething) {
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  const std::string hint = "use secrex exec PATH... -- COMMAND [ARG...]";
  struct Case {
    std::vector<std::string> args;
    std::string errorLine;
  };
  const Case cases[] = {
      {{"exec", "secret/app", "env"}, "Error: \"--\" must come between the paths and the command: " + hint},
      {{"exec", "secret/app"}, "Error: \"--\" must come between the paths and the command: " + hint},
      {{"exec", "--", "env"}, "Error: no secret path before \"--\": " + hint},
      {{"exec", "secret/app", "--"}, "Error: no command after \"--\": " + hint},
  };
  for (const Case& c : cases) {
    RunResult r = secrexAt(server, c.args);
    EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(errorLine(r), c.errorLine);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_THAT(requestLines(server), ElementsAre());
}

TEST(Exec, IsHiddenWithItsOwnHelp) {
  RunResult help = testsupport::secrex({"exec", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("secrex exec <path>... -- <command> [<arg>...]"));
  EXPECT_THAT(help.out, HasSubstr("--upcase"));
  EXPECT_THAT(help.out, HasSubstr("--sanitize"));
  EXPECT_EQ(testsupport::secrex({"help", "exec"}).out, help.out);
  EXPECT_THAT(testsupport::secrex({"--help"}).out, Not(HasSubstr("exec")));
}

}  // namespace
}  // namespace e2e
