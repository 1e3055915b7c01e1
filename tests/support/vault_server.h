// A loopback HTTP(S) server that answers like the key/value secrets engine, for tests and the demo.
//
// It keeps secrets in memory (the `data` object of each path, as the JSON text that was posted),
// records every request it receives, and can be told to answer particular requests with a
// scripted status, headers and body instead (204 reads, error bodies, redirects, gzip, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;  // "GET", "POST", "DELETE", ...
  std::string target;  // the request target exactly as sent: "/v1/secret/app", or an absolute URL via a proxy
  std::string path;    // the path part of the target, without query
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The first value of a header (name matched case-insensitively), if present.
  std::optional<std::string> header(const std::string& name) const;
};

struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// An auth method the server logs in with (vault_server_auth.cpp). POST
// /v1/auth/<mount>/login (for userpass /v1/auth/<mount>/login/<username>, the name then counting as
// the field "username") whose body is a JSON object of exactly `fields` gets a new token
// "hvs.<mount>-<n>", with `policies`, `ttl` and `metadata` in its reply (userpass adds the
// username); other fields get 400 {"errors":["invalid credentials"]}.
struct LoginMethod {
  std::string type;   // "approle", "jwt", "kubernetes", "userpass"
  std::string mount;  // without slashes: "approle"
  std::map<std::string, std::string> fields;
  std::vector<std::string> policies = {"default"};
  int ttl = 2764800;
  std::map<std::string, std::string> metadata;
};

struct ServerOptions {
  bool tls = false;
  std::string certFile;       // PEM server certificate (TLS only)
  std::string keyFile;        // PEM private key (TLS only)
  std::string requiredToken;  // when not empty, requests whose X-Vault-Token differs get 403
  // When not empty, every request but the logins must carry requiredToken or a token a login
  // issued, else 403.
  std::vector<LoginMethod> loginMethods;
  // TLS only: when not empty, the handshake demands a client certificate signed by this CA (PEM).
  std::string clientCaFile;
  // Mounts of the versioned key/value engine, each given with its final slash ("secret/").
  // Paths below them are served as that engine serves them: "<mount>data/<rest>" for reads,
  // writes (with check-and-set) and deletes of the latest version, "<mount>delete/<rest>" for
  // deletes of versions by number (POST {"versions":[3]}), and the version-1 form of
  // the same path answered 404 with the "Invalid path for a versioned K/V secrets engine"
  // warning. Every other path is a version 1 mount. "/v1/sys/internal/ui/mounts/<path>" tells
  // the mount of any path and its version.
  std::vector<std::string> versionedMounts;
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port is chosen
};

class VaultServer {
 public:
  explicit VaultServer(ServerOptions options = {});
  ~VaultServer();
  VaultServer(const VaultServer&) = delete;
  VaultServer& operator=(const VaultServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string url() const;

  // Store a secret: `dataJson` is the text of its data object, e.g. R"({"user":"alice"})".
  // `path` is the secret's path without "/v1/", e.g. "secret/app". On a versioned mount the
  // path is the one users write ("secret/app", not "secret/data/app") and a new version is made.
  void putSecret(const std::string& path, const std::string& dataJson);
  // The stored data text of a secret, as it was written (on a versioned mount: of its latest
  // version), or nothing when the path holds none (or its latest version is deleted).
  std::optional<std::string> secret(const std::string& path) const;
  // On a versioned mount: the secret's current version, 0 when it was never written.
  int currentVersion(const std::string& path) const;

  // Answer requests with this method and path (the path without "/v1/" for vault paths is NOT
  // stripped: give the full request path, e.g. "/v1/secret/app") with `reply`.
  // `times` < 0: for every such request; otherwise for the next `times` such requests only.
  // Method "*" matches any method. Scripted replies are checked before the engine's own logic,
  // and the request is recorded either way.
  void script(const std::string& method, const std::string& path, ScriptedReply reply, int times = -1);

  // Run `action` on the server's thread before answering requests with this method and path
  // (matched as for `script`), `times` as for `script`. The action may change the store
  // (putSecret), which shows another client writing between two requests of the one under test.
  void beforeReply(const std::string& method, const std::string& path, std::function<void()> action,
                   int times = -1);

  // The tokens logins have issued so far, in order.
  std::vector<std::string> issuedTokens() const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();

  // TLS: the server name (SNI) the client sent in its most recent handshake, empty when none.
  std::string lastServerName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Body of a gzip stream holding `text`, for scripted compressed replies.
std::string gzipText(const std::string& text);

// A throw-away certificate authority and a server certificate signed by it, valid for the
// subject alternative names given (by default 127.0.0.1, ::1 and localhost), written as PEM files
// into `dir` (made with the openssl tool).
struct TestCa {
  std::string caFile;     // the CA certificate, for SSL_CERT_FILE
  std::string certFile;   // the server certificate
  std::string keyFile;    // the server key
  std::string caKeyFile;  // the CA's key, to sign more certificates
};
TestCa makeTestCa(const std::string& dir,
                  const std::string& serverNames = "IP:127.0.0.1,IP:::1,DNS:localhost");

// A client certificate (extended key usage clientAuth) signed by `ca`, written into `dir`.
struct ClientCert {
  std::string certFile;
  std::string keyFile;
};
ClientCert makeClientCert(const TestCa& ca, const std::string& dir);

}  // namespace testsupport
