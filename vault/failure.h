// The failures of the client's requests: a status the server answered that the operation does not
// accept, or another failure given by its text.
#pragma once

#include <string>
#include <utility>
#include <variant>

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
  Failure(Error error, bool overtaken = false) : value_(std::move(error)), overtaken_(overtaken) {}
  explicit Failure(std::string text) : value_(std::move(text)) {}

  const Error* error() const { return std::get_if<Error>(&value_); }
  bool isNotFound() const { return error() && error()->Status == 404; }
  // A write on a versioned mount refused because another writer made a newer version after the
  // one it was based on.
  bool isOvertaken() const { return overtaken_; }
  std::string text() const { return error() ? error()->text() : std::get<std::string>(value_); }

 private:
  std::variant<Error, std::string> value_;
  bool overtaken_ = false;
};

}  // namespace vault
