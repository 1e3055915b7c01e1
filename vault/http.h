// The secret store client: read a whole secret, write a whole secret (or delete it when there is
// nothing left to write). The address and token are taken from Settings at every request.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "vault/json.h"

namespace vault {

// The server answered with a status that the operation does not accept.
struct Error {
  int Status = 0;
  std::string Message;
  // "404 : path secret/app was not found"
  std::string text() const { return std::to_string(Status) + " : " + Message; }
};

// Any failure of a call: a server answer (Error), or another failure given by its text
// (an address that does not parse, an unreachable server, TLS, too many redirects).
class Failure {
 public:
  Failure(Error error) : value_(std::move(error)) {}
  explicit Failure(std::string text) : value_(std::move(text)) {}

  const Error* error() const { return std::get_if<Error>(&value_); }
  bool isNotFound() const { return error() && error()->Status == 404; }
  std::string text() const { return error() ? error()->text() : std::get<std::string>(value_); }

 private:
  std::variant<Error, std::string> value_;
};

struct GetResult {
  std::optional<SecretData> secret;  // set on success (possibly empty)
  std::optional<Failure> failure;    // set on failure
};

GetResult GetSecret(const std::string& path);
std::optional<Failure> PostSecret(const std::string& path, const SecretData& secret);
// The same for a secret the caller gives up: a large value is sent without being copied.
std::optional<Failure> PostSecret(const std::string& path, SecretData&& secret);

}  // namespace vault
