// Shared helpers of the end-to-end tests: run the built secrex against a loopback server.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.h"
#include "support/vault_server.h"

namespace e2e {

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

}  // namespace e2e
