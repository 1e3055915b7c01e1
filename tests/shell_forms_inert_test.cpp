// End-to-end tests that the line forms of `read --shell` are inert: values built to break out of
// quotes run nothing when bash or dash sources the lines of any form, and the dotenv form reads
// back exactly through the dotenv readers people use.
#include "shell_forms.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testsupport::TempDir;
using testsupport::VaultServer;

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

}  // namespace
}  // namespace e2e
