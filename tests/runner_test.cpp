// Checks of the test support itself: run(), which every end-to-end test starts programs with,
// gives them a clean environment and captures everything they write. The other tests rely on it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "support/run.h"

namespace testsupport {
namespace {

TEST(Run, GivesACleanEnvironmentAndCapturesEverything) {
  setenv("VAULT_ADDR", "http://leaked.example", 1);
  TempDir dir;
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string cwd;
    std::optional<std::string> stdinText;
    int exitCode;
    std::string out, err;
  };
  const std::string lots(30 << 20, 'i');
  const Case cases[] = {
      {"env",
       {},
       {{"FOO", "bar"}, {"HOME", std::nullopt}},
       "",
       {},
       0,
       "FOO=bar\nPATH=" + std::string(getenv("PATH")) + "\n",
       ""},
      {"sh", {"-c", "pwd; echo oops >&2; exit 3"}, {}, dir.path(), {}, 3, dir.path() + "\n", "oops\n"},
      {"sh", {"-c", "cat; kill -TERM $$"}, {}, "", "typed\n", 128 + SIGTERM, "typed\n", ""},
      // The bare program name as argv[0], and output far larger than a pipe buffer written
      // before the input is read: no deadlock.
      {"/bin/sh",
       {"-c", "echo $0; head -c 31457280 /dev/zero | tr '\\0' o; wc -c >&2"},
       {},
       "",
       lots,
       0,
       "sh\n" + std::string(30 << 20, 'o'),
       std::to_string(lots.size()) + "\n"},
      // Without a working directory: a fresh empty one, shown here and removed afterwards.
      {"sh", {"-c", "ls -A; pwd"}, {}, "", {}, 0, "/tmp/secrex-test-", ""},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.program = c.program;
    options.args = c.args;
    options.env = c.env;
    options.cwd = c.cwd;
    options.stdinText = c.stdinText;
    RunResult result = run(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back();
    if (c.out == "/tmp/secrex-test-") {
      EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
      EXPECT_FALSE(std::filesystem::exists(result.out.substr(0, result.out.size() - 1))) << "not removed";
    } else {
      EXPECT_TRUE(result.out == c.out) << c.args.back() << ": " << result.out.substr(0, 200);
    }
    EXPECT_EQ(result.err, c.err) << c.args.back();
  }

  RunOptions slow;
  slow.program = "sh";
  slow.args = {"-c", "sleep 30"};
  slow.timeoutSeconds = 1;
  RunResult killed = run(slow);
  EXPECT_TRUE(killed.timedOut);
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
  unsetenv("VAULT_ADDR");
}

}  // namespace
}  // namespace testsupport
