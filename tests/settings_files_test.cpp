// End-to-end tests of the files that settle a run before any request: the .env file of the working
// directory and the token file ~/.vault-token. Only regular files of a sensible size are read. A
// FIFO (which would hold every run, Tab completion included, until something wrote to it), a
// device such as /dev/zero (which never ends) or a file of megabytes is skipped with one warning
// that names it and says why; a missing file stays silent, as it always was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::RunOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

constexpr std::size_t kMaxEnvFileBytes = 1024 * 1024;
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

// A file of exactly `size` bytes that starts with `text`, filled with comment lines (for a .env)
// or blanks (for a token, which loses the blank space around it).
std::string paddedTo(std::size_t size, std::string text, bool commentLines) {
  while (text.size() < size) {
    std::size_t room = size - text.size();
    if (!commentLines || room < 3) {
      text.append(room, commentLines ? '\n' : ' ');
      break;
    }
    std::size_t line = std::min<std::size_t>(room, 60000);
    text += "#" + std::string(line - 2, 'x') + "\n";
  }
  return text;
}

// Makes the file in `dir` under `name`: a FIFO, a link to /dev/zero, a regular file, or nothing.
struct Kind {
  std::string name;
  bool posixOnly = false;  // a FIFO or a device, which the Windows build under Wine cannot meet
  std::function<void(const std::string& path)> make;
  std::string warning;  // the reason given, or "" when the file is read or silently absent
};

void makeFifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}
void linkToDevZero(const std::string& path) {
  ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
}
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

RunResult runIn(const VaultServer& server, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& home) {
  RunOptions options;
  options.args = args;
  options.env = {{"VAULT_ADDR", server.url()}, {"HOME", home}};
  options.cwd = cwd;
  // A run that waits on a FIFO would wait forever; this is far more than any run here takes.
  options.timeoutSeconds = 20;
  return testsupport::run(options);
}

TEST(SettingsFiles, ADotEnvThatIsNoRegularFileOfSettingsIsSkippedWithAWarning) {
  const std::string applied = "VAULT_NAMESPACE=from-file\n";
  const Kind kinds[] = {
      {"a FIFO", true, makeFifo, "a FIFO, not a regular file"},
      {"a link to /dev/zero", true, linkToDevZero, "a character device, not a regular file"},
      {"larger than 1 MiB",
       false,
       [&](const std::string& path) { writeFile(path, paddedTo(kMaxEnvFileBytes + 1, applied, true)); },
       "larger than 1 MiB"},
      {"a sparse file of 4 GiB",
       false,
       [&](const std::string& path) {
         writeFile(path, applied);
         ASSERT_EQ(truncate(path.c_str(), off_t{4} << 30), 0);
       },
       "larger than 1 MiB"},
      {"exactly 1 MiB",
       false,
       [&](const std::string& path) { writeFile(path, paddedTo(kMaxEnvFileBytes, applied, true)); },
       ""},
      {"missing", false, [](const std::string&) {}, ""},
  };
  for (const Kind& kind : kinds) {
    if (kind.posixOnly && testsupport::testingWindowsBuild()) continue;
    VaultServer server;
    server.putSecret("secret/app", R"({"a":"1"})");
    TempDir work, home;
    kind.make(work.path() + "/.env");
    const bool read = kind.warning.empty() && kind.name != "missing";
    const std::string warning = kind.warning.empty() ? "" : "Warning: skipping .env: " + kind.warning + "\n";

    RunResult r = runIn(server, {"read", "secret/app"}, work.path(), home.path());
    EXPECT_FALSE(r.timedOut) << kind.name;
    EXPECT_EQ(r.exitCode, 0) << kind.name << ": " << r.err;
    EXPECT_EQ(r.err, warning) << kind.name;
    ASSERT_EQ(requestLines(server), std::vector<std::string>{"GET /v1/secret/app"}) << kind.name;
    EXPECT_EQ(server.requests()[0].header("X-Vault-Namespace"),
              read ? std::optional<std::string>("from-file") : std::nullopt)
        << kind.name;

    // Tab completion reads .env too, and must not wait either.
    RunResult completion = runIn(server, {"__complete", "read", "secret/"}, work.path(), home.path());
    EXPECT_FALSE(completion.timedOut) << kind.name;
    EXPECT_EQ(completion.exitCode, 0) << kind.name << ": " << completion.err;
    EXPECT_TRUE(completion.err.starts_with(warning)) << kind.name << ": " << completion.err;
    EXPECT_EQ(completion.err.find("Warning"), warning.empty() ? std::string::npos : 0) << kind.name;
  }
}

TEST(SettingsFiles, ATokenFileThatIsNoRegularFileOfATokenIsSkippedWithAWarning) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine hides HOME from Windows programs, whose home is USERPROFILE inside the Wine prefix");
  const Kind kinds[] = {
      {"a FIFO", true, makeFifo, "a FIFO, not a regular file"},
      {"a link to /dev/zero", true, linkToDevZero, "a character device, not a regular file"},
      {"larger than 64 KiB",
       false,
       [](const std::string& path) { writeFile(path, paddedTo(kMaxTokenFileBytes + 1, "s.from-file", false)); },
       "larger than 64 KiB"},
      {"exactly 64 KiB",
       false,
       [](const std::string& path) { writeFile(path, paddedTo(kMaxTokenFileBytes, "s.from-file", false)); },
       ""},
      {"missing", false, [](const std::string&) {}, ""},
  };
  for (const Kind& kind : kinds) {
    VaultServer server;
    server.putSecret("secret/app", R"({"a":"1"})");
    TempDir work, home;
    const std::string tokenFile = home.path() + "/.vault-token";
    kind.make(tokenFile);
    const bool read = kind.warning.empty() && kind.name != "missing";

    RunResult r = runIn(server, {"read", "secret/app"}, work.path(), home.path());
    EXPECT_FALSE(r.timedOut) << kind.name;
    EXPECT_EQ(r.exitCode, 0) << kind.name << ": " << r.err;
    EXPECT_EQ(r.err, kind.warning.empty() ? "" : "Warning: skipping " + tokenFile + ": " + kind.warning + "\n")
        << kind.name;
    ASSERT_EQ(requestLines(server), std::vector<std::string>{"GET /v1/secret/app"}) << kind.name;
    EXPECT_EQ(server.requests()[0].header("X-Vault-Token"), read ? "s.from-file" : "") << kind.name;
  }
}

// Both at once: each warned about once, the .env first (it is read before the command runs), and
// the run goes on with neither.
TEST(SettingsFiles, AFifoDotEnvAndAFifoTokenFileAreEachSkippedOnce) {
  SKIP_FOR_WINDOWS_BUILD("FIFOs, and HOME, which Wine hides from Windows programs");
  VaultServer server;
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir work, home;
  makeFifo(work.path() + "/.env");
  makeFifo(home.path() + "/.vault-token");
  // Two requests in one run: the token file is read once.
  RunResult r = runIn(server, {"write", "secret/app", "c", "3"}, work.path(), home.path());
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "Warning: skipping .env: a FIFO, not a regular file\n"
            "Warning: skipping " + home.path() + "/.vault-token: a FIFO, not a regular file\n");
  EXPECT_EQ(requestLines(server), (std::vector<std::string>{"GET /v1/secret/app", "POST /v1/secret/app"}));
  for (const auto& request : server.requests()) EXPECT_EQ(request.header("X-Vault-Token"), "");
}

}  // namespace
}  // namespace e2e
