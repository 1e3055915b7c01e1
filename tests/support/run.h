// Runs the built program as a user would: arguments, environment, working directory and standard
// input given, standard output, standard error and the exit status captured.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::vector<std::string> args;  // arguments after the program name
  // The environment of the child. It starts from a clean set: PATH and HOME of this process
  // only (no VAULT_*, no proxy variables), then these entries. A value of nullopt removes a name.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;                       // working directory; empty: a fresh empty temporary directory
  std::optional<std::string> stdinText;  // nothing: standard input is /dev/null
  // Empty: the secrex binary under test; no slash: looked up in PATH. The program gets its file
  // name without directories as argv[0], as when a user runs it from PATH.
  std::string program;
  int timeoutSeconds = 60;  // killed after this long (the test then fails)
};

struct RunResult {
  int exitCode = -1;      // the exit status, or 128 + signal number when killed by a signal
  std::string out;        // standard output
  std::string err;        // standard error
  bool timedOut = false;  // killed after timeoutSeconds (err then ends with a note saying so)
};

RunResult run(const RunOptions& options);
// Shorthand: run the secrex binary with these arguments and extra environment.
RunResult secrex(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {},
                 std::string cwd = "");

// A fresh empty temporary directory, removed with its contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Write a file below the directory (parents made), return its full path.
  std::string write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Path of the secrex binary under test: SECREX_TEST_BINARY when set, else the one of this build.
std::string secrexBinary();

// Whether the binary under test is the Windows build (SECREX_TEST_PLATFORM=windows, set by
// tests/run when it runs secrex.exe under Wine through a wrapper script).
bool testingWindowsBuild();

}  // namespace testsupport
