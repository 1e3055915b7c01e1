// Logging in to the server with an auth method: the credentials go to the method's login
// endpoint, without any token, and the reply gives the new token with what it may do and for how
// long. Storing the token is the token file's concern (request.h names the file).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/failure.h"

namespace vault {

// Whether the method takes the user name into the login path (auth/<mount>/login/<username>)
// rather than into the body: userpass, ldap, okta and radius.
bool takesUserNameInPath(const std::string& method);

struct LoginReply {
  std::string token;                  // auth.client_token
  std::vector<std::string> policies;  // auth.policies, in the reply's order
  long long leaseSeconds = 0;         // auth.lease_duration; 0: the token does not expire
  // auth.metadata, the members whose values are strings (role_name, username, service account),
  // sorted by name: who logged in, as the method tells it. Server text, not escaped.
  std::vector<std::pair<std::string, std::string>> metadata;
};

struct LoginResult {
  std::optional<LoginReply> reply;
  std::optional<Failure> failure;
};

// POST auth/<mount>/login (with "/<userName>" when userName is set, escaped as one path segment)
// with `fields` as a JSON object of strings, and no token. A refusal shows the reply's errors,
// escaped as all server text is; a reply without a token is a failure too.
LoginResult logIn(const std::string& mount, const std::optional<std::string>& userName,
                  const std::vector<std::pair<std::string, std::string>>& fields);

// Puts `token` in place of the token file (tokenFilePath()), atomically: a new file is its
// owner's only (mode 0600; an owner-only ACL on Windows); a file that is there keeps its
// permissions. Returns the file's name, or the failure.
struct StoredToken {
  std::string file;
  std::optional<Failure> failure;
};
StoredToken storeToken(const std::string& token);

}  // namespace vault
