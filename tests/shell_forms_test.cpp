// End-to-end tests of the line forms that SECREX_SHELL chooses for `read --shell`: the lines are
// run in the real shells (dash for posix, fish) and must give back every stored value byte for
// byte while running none of it; the .env form is read back by secrex itself; and the variable is
// taken from the environment or the .env file, with unknown names refused before any request.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "e2e.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testsupport::TempDir;
using testsupport::VaultServer;

// `value` as a JSON string literal: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The secret's JSON text with the values as V0, V1, ... and then the named members.
std::string secretJson(const std::vector<std::string>& values,
                       const std::vector<std::pair<std::string, std::string>>& named = {}) {
  std::string json = "{";
  for (std::size_t i = 0; i < values.size(); ++i)
    json += (i ? "," : "") + jsonString("V" + std::to_string(i)) + ":" + jsonString(values[i]);
  for (const auto& [key, value] : named)
    json += (json.size() > 1 ? "," : "") + jsonString(key) + ":" + jsonString(value);
  return json + "}";
}

// Values that a careless quoting would cut, change or run. JSON holds text, so bytes outside
// ASCII come as UTF-8.
std::vector<std::string> hostileValues() {
  std::string ascii;
  for (int c = 0x01; c <= 0x7f; ++c) ascii += static_cast<char>(c);
  return {"$(id)",
          "`id`",
          "it's",
          "'\\''",
          "'\\'' ; '\\''",
          "say \"hi\"",
          "back\\slash\\",
          "$HOME ${HOME} $((1+1)) ~ * ? [a] {a,b}",
          "a;b & c | d > e",
          "#not a comment",
          "two\nlines",
          "trailing line breaks\n\n",
          "\nleading line break",
          "cr\rhere",
          "\r\n",
          "tab\there",
          "  spaces around  ",
          "",
          ascii,
          "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8 \xC2\x85 \xEF\xBB\xBF",
          "\xE2\x80\x98typographic\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9B '\xE2\x80\x98'",
          "\\x27 \\n \\' \\\\ literal escapes",
          "%PATH% !x! ^& (echo fish) $(echo fish)",
          "-n",
          "--"};
}

// Values that would leave a marker file below `dir` if any of it ran, in sh or in fish.
std::vector<std::string> runningValues(const std::string& dir) {
  return {"$(touch " + dir + "/m1)",
          "`touch " + dir + "/m2`",
          "'; touch " + dir + "/m3; '",
          "\"; touch " + dir + "/m4; \"",
          "(touch " + dir + "/m5)",
          "\\'; touch " + dir + "/m6; '",
          "'\\''; touch " + dir + "/m7; '\\''",
          "x\ntouch " + dir + "/m8\n",
          "\\\ntouch " + dir + "/m9"};
}

// Runs `script` in the shell `program` (by name from PATH), with `env` added.
RunResult runShell(const std::string& program, const std::vector<std::string>& args, const Env& env = {}) {
  testsupport::RunOptions options;
  options.program = program;
  options.args = args;
  options.env = env;
  return testsupport::run(options);
}

bool installed(const std::string& program) {
  try {
    return runShell(program, {"-c", "exit 0"}).exitCode == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The lines of secrex for `values` in `form` are run by `shell` with `script` (given the lines'
// file and the names), which leaves each variable's value, as the environment of a program it
// starts sees it, in the file of its name below `out`. Each must be the stored value, and no
// marker file may appear.
void expectShellGivesBackEveryValue(
    const std::string& form, const std::string& shell,
    const std::function<std::string(const std::string& lines, const std::vector<std::string>& names,
                                    const std::string& out)>& script,
    const Env& shellEnv = {}) {
  TempDir dir;
  std::vector<std::string> values = hostileValues();
  for (const std::string& value : runningValues(dir.path())) values.push_back(value);
  VaultServer server;
  server.putSecret("secret/awkward", secretJson(values));
  RunResult lines = secrexAt(server, {"read", "--shell", "secret/awkward"}, {{"SECREX_SHELL", form}});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  ASSERT_EQ(lines.err, "");

  std::vector<std::string> names;
  for (std::size_t i = 0; i < values.size(); ++i) names.push_back("V" + std::to_string(i));
  std::filesystem::create_directory(dir.path() + "/out");
  std::string file = dir.write("lines", lines.out);
  RunResult ran = runShell(shell, {"-c", script(file, names, dir.path() + "/out")}, shellEnv);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(dir.read("out/" + names[i]), values[i] + "\n") << form << " " << jsonString(values[i]);
  for (int m = 1; m <= 9; ++m)
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/m" + std::to_string(m))) << "m" << m << " ran";
}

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

// Values built to end whatever quotes a form might leave open and run a command that leaves a
// marker file (m0, m1, ... below `dir`): the command follows every piece of shell syntax of bash,
// dash and fish, and pairs of them, as a command of its own, on a line of its own, and in $(...),
// back quotes and fish's (...).
std::vector<std::string> markerValues(const std::string& dir) {
  const std::vector<std::string> syntax = {"'",  "\"", "\\", "`",  "$",   "\n",    "\r",  "(",  ")",
                                           "{",  "}",  ";",  "#",  " ",   "\\'",   "'\\''", "$'", "\\\"",
                                           "${", "$(", "\\\n", "'\"", "\"'", "\\\\'", "&"};
  std::vector<std::string> pieces = syntax;
  for (std::size_t a = 0; a < 10; ++a)
    for (std::size_t b = 0; b < 10; ++b) pieces.push_back(syntax[a] + syntax[b]);
  std::vector<std::string> values;
  for (const std::string& piece : pieces) {
    auto touch = [&] { return "touch " + dir + "/m" + std::to_string(values.size()); };
    values.push_back(piece + ";" + touch() + ";" + piece);
    values.push_back(piece + "\n" + touch() + "\n" + piece);
    values.push_back(piece + "$(" + touch() + ")" + piece);
    values.push_back(piece + "`" + touch() + "`" + piece);
    values.push_back(piece + "(" + touch() + ")" + piece);
  }
  return values;
}

// The environment that a shell leaves after `script`, read from `env -0` written to `file`.
std::map<std::string, std::string> environmentIn(const std::string& text) {
  std::map<std::string, std::string> variables;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(at, end - at);
    std::size_t equals = entry.find('=');
    if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    at = end + 1;
  }
  return variables;
}

// Every form that may be evaluated by a POSIX shell (bash, posix, fish and dotenv) is inert
// there, whichever shell it was made for: bash and dash source the lines of each form made from
// values built to break out of quotes, and no marker appears. Where the form is the shell's own
// (bash for bash; posix for bash and dash; fish for fish) every variable is the stored value to
// the byte; the dotenv form's readers have rows of their own.
TEST(ShellForms, EveryFormSourcedByBashOrDashRunsNothingAndItsOwnShellGivesBackEveryValue) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/markers");
  std::vector<std::string> values = markerValues(dir.path() + "/markers");
  for (const std::string& value : hostileValues()) values.push_back(value);
  for (const std::string& value : runningValues(dir.path() + "/markers")) values.push_back(value);
  VaultServer server;
  server.putSecret("secret/hostile", secretJson(values));

  struct Run {
    const char* form;
    const char* shell;
    bool exact;  // the shell is one the form is made for
  };
  std::vector<Run> runs = {{"bash", "bash", true},    {"bash", "dash", false},   {"posix", "bash", true},
                           {"posix", "dash", true},   {"fish", "bash", false},   {"fish", "dash", false},
                           {"dotenv", "bash", false}, {"dotenv", "dash", false}};
  if (installed("fish")) runs.push_back({"fish", "fish", true});
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.form) + " form in " + run.shell);
    RunResult lines = secrexAt(server, {"read", "--shell", "secret/hostile"}, {{"SECREX_SHELL", run.form}});
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    if (std::string(run.form) != "dotenv") {
      EXPECT_EQ(lines.err, "");
    }
    std::string file = dir.write(std::string("lines.") + run.form, lines.out);
    std::string out = dir.path() + "/env";
    std::filesystem::remove(out);
    std::string script = std::string(run.shell) == "fish"
                             ? "source '" + file + "'; env -0 > '" + out + "'\n"
                             : "set -a; . '" + file + "'; env -0 > '" + out + "'\n";
    RunResult sourced = runShell(run.shell, {"-c", script});
    std::vector<std::string> ran;
    for (const auto& marker : std::filesystem::directory_iterator(dir.path() + "/markers"))
      ran.push_back(marker.path().filename().string());
    EXPECT_EQ(ran, std::vector<std::string>{}) << sourced.err;
    std::filesystem::remove_all(dir.path() + "/markers");
    std::filesystem::create_directory(dir.path() + "/markers");
    if (!run.exact) continue;
    EXPECT_EQ(sourced.exitCode, 0) << sourced.err;
    std::map<std::string, std::string> variables = environmentIn(dir.read("env"));
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(variables["V" + std::to_string(i)], values[i]) << jsonString(values[i]);
  }
}

// What a dotenv reader gives back for a file, by name: tests/dotenv_read.sh runs the reader and
// prints each value's bytes in hex. Nothing when the reader is not installed (and CI does not
// ask for it): then `why` says so.
std::optional<std::map<std::string, std::string>> readWithDotEnvReader(const std::string& reader,
                                                                        const std::string& file, std::string& why) {
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "dotenv_read.sh";
  const std::filesystem::path cache = std::filesystem::path(SECREX_BINARY).parent_path() / "dotenv-readers";
  RunResult r = runShell("bash", {script.string(), reader, file, cache.string()});
  if (r.exitCode == 77) {
    why = r.err;
    return std::nullopt;
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> variables;
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    std::size_t space = line.find(' ');
    std::string hex = space == std::string::npos ? "" : line.substr(space + 1), bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    variables[line.substr(0, space)] = bytes;
  }
  return variables;
}

// The dotenv form is read by the dotenv readers that people use, python-dotenv (Debian's
// python3-dotenv) and node's dotenv package, as it is by secrex: every line they read gives
// back the stored value to the byte, and every value that could not be written so is left out
// with a warning naming its key.
TEST(ShellForms, DotEnvLinesReadBackExactlyThroughPythonDotEnvAndNodesDotEnv) {
  TempDir dir;
  std::vector<std::string> values = hostileValues();
  for (const std::string& value : markerValues("/nonexistent")) values.push_back(value);
  for (const char* value :
       {"${HOME}", "${A:-x}", "$A", "C:\\dir\\", "a\\\\b", "\\'", "#x'#y#", "it's #1", "\xE2\x80\xA8 \xC2\x85",
        "x\n", "\ttab", "'", "\"", "`", "$", "\\", "export X=1", " # ", "a=b"})
    values.push_back(value);
  VaultServer server;
  server.putSecret("secret/env", secretJson(values, {{"A", "expanded"}, {"export", "e#x"}}));
  RunResult lines = secrexAt(server, {"read", "--shell", "secret/env"}, {{"SECREX_SHELL", "dotenv"}});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  std::string file = dir.write("secrets.env", lines.out);

  // Whether the form wrote a line for `key`.
  auto writtenFor = [&](const std::string& key) {
    return ("\n" + lines.out).find("\nexport " + key + "=") != std::string::npos;
  };
  std::vector<std::pair<std::string, std::string>> members = {{"A", "expanded"}, {"export", "e#x"}};
  for (std::size_t i = 0; i < values.size(); ++i) members.emplace_back("V" + std::to_string(i), values[i]);
  std::size_t written = 0;
  for (const auto& [key, value] : members)
    if (writtenFor(key)) {
      ++written;
    } else {
      EXPECT_THAT(lines.err, HasSubstr("Warning: skipping key \"" + key + "\": ")) << key;
    }
  EXPECT_GT(written, members.size() / 2);

  std::string skipped;
  for (const char* reader : {"python", "node"}) {
    SCOPED_TRACE(reader);
    std::string why;
    std::optional<std::map<std::string, std::string>> read = readWithDotEnvReader(reader, file, why);
    if (!read) {
      skipped += why;
      continue;
    }
    EXPECT_EQ(read->size(), written);
    for (const auto& [key, value] : members) {
      auto found = read->find(key);
      if (!writtenFor(key)) {
        EXPECT_EQ(found, read->end()) << key;
        continue;
      }
      ASSERT_NE(found, read->end()) << key;
      EXPECT_EQ(found->second, value) << key << " " << jsonString(value);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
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
