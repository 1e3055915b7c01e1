// The password command: prints the password kept under a path, and makes, stores and prints a
// random one the first time the path is asked for.
#include "cmd/commands.h"
#include "platform/random.h"
#include "vault/base64.h"
#include "vault/http.h"

namespace cmd {
namespace {

constexpr size_t kPasswordBytes = 32;

struct CreatedPassword {
  vault::SecretData secret;  // the one entry PASSWORD
  cli::Result error;         // set when nothing could be made or stored
  bool overtaken = false;    // another run stored a secret at the path first
};

// A new password, URL-safe base64 of 32 random bytes (44 characters ending in "="), stored at
// the path as a secret of its own. `basis` is the version that the read found missing, on a
// versioned mount; the store refuses the secret when another run has written one since.
CreatedPassword createPwd(const std::string& path, std::optional<long long> basis) {
  CreatedPassword created;
  std::string bytes;
  if (std::optional<std::string> why = platform::secureRandomBytes(kPasswordBytes, bytes)) {
    created.error = cli::Error{*why};
    return created;
  }
  created.secret.emplace("PASSWORD", vault::JsonValue(vault::encodeBase64Url(bytes)));
  if (std::optional<vault::Failure> failure = vault::PostSecret(path, created.secret, basis)) {
    created.error = errorOf(*failure);
    created.overtaken = failure->isOvertaken();
  }
  return created;
}

cli::Result runPassword(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& path = args[0];
  vault::GetResult current = vault::GetSecret(path);
  vault::SecretData secret;
  if (current.secret) {
    secret = std::move(*current.secret);
  } else if (current.failure->isNotFound()) {
    CreatedPassword created = createPwd(path, current.version);
    if (created.overtaken) {
      // Two runs asked for a new path at once and the other one stored its password first: that
      // is the password, for this run too.
      current = vault::GetSecret(path);
      if (!current.secret) return errorOf(*current.failure);
      secret = std::move(*current.secret);
    } else if (created.error) {
      // A password the store refused is not printed: no later run could give it out again.
      return created.error;
    } else if (!current.version) {
      // A version 1 mount takes every write, the last one winning: a run that started at the
      // same time may have stored its password over this one. The password printed is the one
      // the store now holds, which later runs will print too.
      current = vault::GetSecret(path);
      if (!current.secret) return errorOf(*current.failure);
      secret = std::move(*current.secret);
    } else {
      // A check-and-set write: had another run stored a password first, this one was refused.
      secret = std::move(created.secret);
    }
  } else {
    return errorOf(*current.failure);
  }

  auto entry = secret.find("PASSWORD");
  const std::string* password = entry == secret.end() ? nullptr : entry->second.string();
  // The path holds something else; making a password here would overwrite it.
  if (!password) return cli::Error{"secret " + path + " has no string PASSWORD entry"};
  cmd.out() << *password << '\n';
  return cli::flushOutput(cmd);
}

}  // namespace

CommandRecord passwordCommand() {
  return {"password <path>", "password Retrieve a password stored in vault.",
          "password Retrieve a password stored in vault. Creates a new password if none exists",
          cli::exactArgs(1), runPassword};
}

}  // namespace cmd
