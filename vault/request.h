// What every request of the client shares: the URL of a path, the token (from the settings or
// the token file), the headers each request carries, and the failures a refused request reports.
// The operations on secrets (http.h) and any other request of the client are made of these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/stream.h"
#include "vault/failure.h"
#include "vault/kv.h"
#include "vault/transport.h"

namespace vault {

// ADDR + "/v1/" + path, joined as plain text.
std::string urlOf(const std::string& path);

// Sends one request of the client, with the headers every request carries: the token (from
// Settings, else the token file), X-Vault-Request, the namespace when there is one, and the JSON
// content type on writes.
HttpResult sendVault(const std::string& method, const std::string& path, const std::string* body,
                     BodySource* bodySource = nullptr);

// GET requests of the paths, sent side by side (see sendAll), each as sendVault sends it; the
// results in the paths' order.
std::vector<HttpResult> sendVaultAll(const std::vector<std::string>& paths);

// The same request without any token, for the requests that obtain one (logging in): a token the
// user already holds is not shown to an endpoint that takes credentials instead, and a token file
// that cannot be read does not stand in the way of getting a new token.
HttpResult sendVaultWithoutToken(const std::string& method, const std::string& path, const std::string* body);

// The token file every run reads when no token is given (~/.vault-token), and the one a login
// stores its token in; nothing when there is no home directory.
std::optional<std::string> tokenFilePath();

// "404 : path P was not found"
Failure notFound(const std::string& path);

// Text from the server goes into messages only through cli::escapedText: escape sequences in it
// would otherwise act on the user's terminal, and a huge body would fill it.

// The failure of a read answered with a status it does not accept: the reply's "errors".
Failure refusal(const HttpResponse& response);

// The failure of a write answered with a status it does not accept: the reply's body.
Error writeRefusal(const HttpResponse& response);

// Learns (once per run) the versioned mount that holds `path`, and remembers it for later runs.
MountLookup learnMount(const std::string& path);

// The versioned mount that holds `path` as far as this run knows: learned in it, or remembered
// from an earlier run (vault/mount_cache.h). A remembered one is only a guess until a reply through
// it shows the versioned engine: a success in its own shape confirms it (confirmMount); anything
// else, a 404 included, forgets it (forgetRememberedMount), and the mount is then found again as
// if it had never been remembered, before the reply is acted on. So a path on a mount that has
// since become a version 1 mount is never read, created or written under data/.
struct KnownMount {
  std::string mount;
  bool remembered = false;
};
std::optional<KnownMount> versionedMountFor(const std::string& path);
void confirmMount(const std::string& mount);
void forgetRememberedMount(const std::string& mount);

// Where the client's warnings go (the token file passed over for what it is): the running
// command's error stream, handed down by the command tree before any request is made. Until then
// they go to the program's standard error.
void setWarningStream(cli::Output& err);

}  // namespace vault
