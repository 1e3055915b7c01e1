// Shared helpers of the end-to-end tests: run the built secrex against a loopback server.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/vault_server.h"

// Skips the test when the binary under test is the Windows build, for the reason given: what the
// test shows cannot hold on Windows (Unix mode bits, signals, arguments that are not UTF-8), or
// cannot be shown under Wine.
#define SKIP_FOR_WINDOWS_BUILD(reason) \
  if (testsupport::testingWindowsBuild()) GTEST_SKIP() << "not for the Windows build: " << (reason)

namespace e2e {

// Whether every text is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
inline bool allUtf8(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (std::size_t i = 0; i < text.size();) {
      auto c = static_cast<unsigned char>(text[i]);
      std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (length == 0 || i + length > text.size()) return false;
      char32_t point = length == 1 ? c : c & (0x7f >> length);
      for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80) return false;
        point = (point << 6) | (next & 0x3f);
      }
      static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (point < kSmallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
      i += length;
    }
  }
  return true;
}

using testsupport::RunResult;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs secrex with VAULT_ADDR naming `server` (unless `env` says otherwise).
inline RunResult secrexAt(const testsupport::VaultServer& server, std::vector<std::string> args, Env env = {},
                          std::string cwd = "", std::optional<std::string> stdinText = std::nullopt) {
  env.try_emplace("VAULT_ADDR", server.url());
  testsupport::RunOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.cwd = std::move(cwd);
  options.stdinText = std::move(stdinText);
  return testsupport::run(options);
}

// The usage text of `read` as printed after an error, final empty line included.
inline const std::string kReadUsageAfterError =
    "Usage:\n"
    "  secrex read <path> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help    help for read\n"
    "  -s, --shell   Format output for eval(...)\n"
    "\n"
    "Global Flags:\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -t, --token string   Vault access token\n"
    "\n";

// The error report of a failed `read`.
inline std::string readError(const std::string& message) {
  return "Error: " + message + "\n" + kReadUsageAfterError;
}

// The error report of a failed run of a command without flags of its own, given its use line:
// the message, then the command's usage text and an empty line.
inline std::string errorReport(const std::string& use, const std::string& message) {
  std::string name = use.substr(0, use.find(' '));
  return "Error: " + message + "\n" + "Usage:\n  secrex " + use +
         " [flags]\n\nFlags:\n  -h, --help   help for " + name + "\n\n" +
         kReadUsageAfterError.substr(kReadUsageAfterError.find("Global Flags:"));
}

// Runs secrex `count` times at once with the same arguments, as racing users would; the results
// in no particular order.
inline std::vector<RunResult> concurrentRuns(const testsupport::VaultServer& server,
                                             const std::vector<std::string>& args, int count) {
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < count; ++i)
    runs.push_back(std::async(std::launch::async, [&server, &args] { return secrexAt(server, args); }));
  std::vector<RunResult> results;
  for (auto& run : runs) results.push_back(run.get());
  return results;
}

// The first line of an error report.
inline std::string errorLine(const RunResult& r) {
  return r.err.substr(0, r.err.find('\n'));
}

// "GET /v1/secret/app", one line per request, to compare whole exchanges at a glance.
inline std::vector<std::string> requestLines(const testsupport::VaultServer& server) {
  std::vector<std::string> lines;
  for (const testsupport::RecordedRequest& request : server.requests())
    lines.push_back(request.method + " " + request.target);
  return lines;
}

// Whether the secrex under test is a static program (the minimal HTTP library linked in), which
// loads no library at all, rather than one that loads the system's libcurl at the first request.
// The dynamic loader reports every library it opens when LD_DEBUG=files is set.
inline bool secrexIsStatic() {
  static const bool isStatic = [] {
    testsupport::RunOptions options;
    options.args = {"--version"};
    options.env = {{"LD_DEBUG", "files"}};
    return testsupport::run(options).err.empty();
  }();
  return isStatic;
}

// strace can watch or fail chosen system calls of a run; where tracing is not allowed (a container
// without ptrace) the checks that need it are left out.
inline bool straceWorks() {
  static const bool works = [] {
    testsupport::RunOptions options;
    options.program = "strace";
    options.args = {"-qq", "-o", "/dev/null", "true"};
    try {
      return testsupport::run(options).exitCode == 0;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return works;
}

}  // namespace e2e
