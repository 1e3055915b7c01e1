// End-to-end tests of the line forms that SECREX_SHELL chooses for `read --shell`: the lines are
// run in the real shells (dash for posix, fish) and must give back every stored value byte for
// byte while running none of it; the .env form is read back by secrex itself; and the variable is
// taken from the environment or the .env file, with unknown names refused before any request.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "shell_forms.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testsupport::TempDir;
using testsupport::VaultServer;

TEST(ShellForms, PosixLinesEvaluatedByDashGiveBackEveryValueAndRunNothing) {
  if (!installed("dash")) GTEST_SKIP() << "dash is not installed";
  expectShellGivesBackEveryValue(
      "posix", "dash",
      [](const std::string& lines, const std::vector<std::string>& names, const std::string& out) {
        std::string script = "eval \"$(cat '" + lines + "')\" || exit 1\n";
        for (const std::string& name : names)
          script += "printenv " + name + " > '" + out + "/" + name + "'\n";
        return script;
      });
}

TEST(ShellForms, FishLinesSourcedByFishGiveBackEveryValueAndRunNothingInAnyLocale) {
  if (!installed("fish")) GTEST_SKIP() << "fish is not installed";
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    expectShellGivesBackEveryValue(
        "fish", "fish",
        [](const std::string& lines, const std::vector<std::string>& names, const std::string& out) {
          std::string script = "cat '" + lines + "' | source; or exit 1\n";
          for (const std::string& name : names)
            script += "printenv " + name + " > '" + out + "/" + name + "'\n";
          return script;
        },
        {{"LC_ALL", locale}});
  }
}

// Every name picks its form, in any letter case; unset or empty is bash's form as it always was.
TEST(ShellForms, EachNameChoosesItsForm) {
  VaultServer server;
  server.putSecret("secret/app", R"({"A":"it's","B":"x y"})");
  const std::string bash = "A=$'it\\x27s'; export A;\nB=$'x y'; export B;\n";
  struct Case {
    std::optional<std::string> name;
    std::string out;
  };
  const Case cases[] = {
      {std::nullopt, bash},
      {"", bash},
      {"bash", bash},
      {"BASH", bash},
      {"posix", "A='it'\\''s'; export A\nB='x y'; export B\n"},
      {"fish", "set -gx A 'it'\\''s'\nset -gx B 'x y'\n"},
      {"Fish", "set -gx A 'it'\\''s'\nset -gx B 'x y'\n"},
      {"dotenv", "export A=\"it's\"\nexport B=\"x y\"\n"},
      {"powershell", "$Env:A = 'it''s'\n$Env:B = 'x y'\n"},
      {"PowerShell", "$Env:A = 'it''s'\n$Env:B = 'x y'\n"},
      {"cmd", "set \"A=it's\"\nset \"B=x y\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = secrexAt(server, {"read", "--shell", "secret/app"}, {{"SECREX_SHELL", c.name}});
    EXPECT_EQ(r.exitCode, 0) << c.name.value_or("(unset)");
    EXPECT_EQ(r.err, "") << c.name.value_or("(unset)");
    EXPECT_EQ(r.out, c.out) << c.name.value_or("(unset)");
  }
}

TEST(ShellForms, AnUnknownNameIsAnErrorAndNothingIsFetched) {
  VaultServer server;
  server.putSecret("secret/app", R"({"A":"1"})");
  for (std::string name : {"zsh2", "sh", "ps", " bash", "bash;id"}) {
    server.clearRequests();
    RunResult r = secrexAt(server, {"read", "--shell", "secret/app"}, {{"SECREX_SHELL", name}});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, readError("unknown SECREX_SHELL \"" + name +
                               "\": use bash, posix, fish, dotenv, powershell or cmd"))
        << name;
    EXPECT_TRUE(server.requests().empty()) << name;
  }
  // Without --shell the variable plays no part.
  RunResult json = secrexAt(server, {"read", "secret/app"}, {{"SECREX_SHELL", "zsh2"}});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out, "{\n\t\"A\": \"1\"\n}\n");
  EXPECT_EQ(json.err, "");
}

// The form is the reader's choice for the shell that evals the lines: the environment names it,
// and a .env file cannot (see DotEnv.CannotChooseTheFormOfShellLines).
TEST(ShellForms, TheNameComesFromTheEnvironment) {
  VaultServer server;
  server.putSecret("secret/app", R"({"A":"it's"})");
  TempDir work;
  work.write(".env", "SECREX_SHELL=posix\n");
  struct Case {
    const char* what;
    std::optional<std::string> environment;
    std::string out;
  };
  const Case cases[] = {
      {"the environment's", "fish", "set -gx A 'it'\\''s'\n"},
      {"the environment's empty value", "", "A=$'it\\x27s'; export A;\n"},
  };
  for (const Case& c : cases) {
    RunResult r =
        secrexAt(server, {"read", "-s", "secret/app"}, {{"SECREX_SHELL", c.environment}}, work.path());
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
  RunResult unknown = secrexAt(server, {"read", "-s", "secret/app"}, {{"SECREX_SHELL", "zsh2"}});
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(errorLine(unknown),
            "Error: unknown SECREX_SHELL \"zsh2\": use bash, posix, fish, dotenv, powershell or cmd");
}

// The .env lines are read back by secrex itself, as its own .env file. The secret's own VAULT_*
// and SECREX_* keys never reach the file (they would choose where the next run sends its token
// and what it prints), so the test itself makes two of the file's keys secrex's settings: the
// token and the namespace that secrex then sends are the stored values to the byte. Every hostile value that the form holds is in the
// same file, which the loader takes all or nothing; the others are left out with a warning.
TEST(ShellForms, DotEnvLinesAreReadBackBySecrexAsTheStoredValues) {
  const std::string token = "t0k#\"$HOME\\$(id)`id`;x#y";  // in single quotes
  const std::string nameSpace = "team/#1 'a' b ; # %";     // in double quotes
  VaultServer server({.requiredToken = token});
  std::vector<std::string> values = hostileValues();
  server.putSecret("secret/env", secretJson(values, {{"AS_VAULT_NAMESPACE", nameSpace},
                                                     {"AS_VAULT_TOKEN", token},
                                                     {"SECREX_SHELL", "fish"},
                                                     {"VAULT_ADDR", "http://writers.example:8200"},
                                                     {"VAULT_TOKEN", "writers"}}));
  server.putSecret("secret/app", R"({"a":"1"})");
  RunResult lines = secrexAt(server, {"read", "--shell", "secret/env"},
                             {{"SECREX_SHELL", "dotenv"}, {"VAULT_TOKEN", token}});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  for (const char* key : {"SECREX_SHELL", "VAULT_ADDR", "VAULT_TOKEN"})
    EXPECT_THAT(lines.err, HasSubstr("Warning: skipping key \"" + std::string(key) +
                                     "\": a variable that steers Vault clients, TLS or proxies\n"));
  const auto written = std::count(lines.out.begin(), lines.out.end(), '\n');
  const auto warned = std::count(lines.err.begin(), lines.err.end(), '\n');
  EXPECT_EQ(written + warned, static_cast<long>(values.size() + 5));
  EXPECT_GE(written, static_cast<long>(values.size() * 2 / 3 + 2)) << lines.err;

  std::string file = lines.out;
  for (const std::string name : {"VAULT_NAMESPACE", "VAULT_TOKEN"}) {
    std::size_t at = file.find("export AS_" + name + "=");
    ASSERT_NE(at, std::string::npos) << name;
    file.erase(at + 7, 3);
  }
  TempDir work;
  work.write(".env", file);
  server.clearRequests();
  RunResult read = secrexAt(server, {"read", "secret/app"}, {}, work.path());
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "{\n\t\"a\": \"1\"\n}\n");
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].header("X-Vault-Token"), token);
  EXPECT_EQ(server.requests()[0].header("X-Vault-Namespace"), nameSpace);
}

// What a form cannot hold is left out with a warning naming the key; the rest is written.
TEST(ShellForms, ValuesAFormCannotHoldAreLeftOutWithAWarning) {
  VaultServer server;
  server.putSecret("secret/app", R"({"A":"ok","H":"l1\n\"#x#y","N":"a\u0000b","P":"50%","Path":"C:\\evil"})");
  struct Case {
    const char* form;
    std::string out;
    std::string err;
  };
  const std::string nul =
      "Warning: skipping key \"N\": a value holding a NUL byte, which no environment variable "
      "can hold\n";
  const std::string path = "Warning: skipping key \"Path\": a variable that decides what code runs\n";
  const Case cases[] = {
      {"posix",
       "A='ok'; export A\nH='l1\n\"#x#y'; export H\nP='50%'; export P\nPath='C:\\evil'; export Path\n", nul},
      // A backslash stands in single quotes, where every dotenv reader takes it as it is; a
      // line break and a double quote fit in no quotes that every reader reads alike.
      {"dotenv", "export A=\"ok\"\nexport P=\"50%\"\nexport Path='C:\\evil'\n",
       "Warning: skipping key \"H\": a value that no quoting of a .env line gives back exactly to every "
       "dotenv reader\n" +
           nul},
      {"cmd", "set \"A=ok\"\n",
       "Warning: skipping key \"H\": a value that cmd would change (%, !, \", control characters and bytes "
       "outside "
       "ASCII cannot stand in its lines)\n" +
           nul +
           "Warning: skipping key \"P\": a value that cmd would change (%, !, \", control characters and "
           "bytes "
           "outside ASCII cannot stand in its lines)\n" +
           path},
      {"powershell", "$Env:A = 'ok'\n$Env:H = -join ('l1', [char]0x000a, '\"#x#y')\n$Env:P = '50%'\n",
       nul + path},
  };
  for (const Case& c : cases) {
    RunResult r = secrexAt(server, {"read", "--shell", "secret/app"}, {{"SECREX_SHELL", c.form}});
    EXPECT_EQ(r.exitCode, 0) << c.form;
    EXPECT_EQ(r.out, c.out) << c.form;
    EXPECT_EQ(r.err, c.err) << c.form;
  }
}

}  // namespace
}  // namespace e2e
