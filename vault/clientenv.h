// The variables every Vault client honours, beside the address and token: whom to trust and how
// to present ourselves over TLS, the namespace, an overall time-out and retries. They are read
// once per process, at the first request, so that a .env file has been applied by then.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vault {

struct ClientEnvironment {
  // Trust: a PEM file or a hashed directory of CA certificates. VAULT_CACERT / VAULT_CAPATH replace
  // SSL_CERT_FILE / SSL_CERT_DIR, which in turn replace the system's roots.
  std::string caFile;
  std::string caDir;
  // Set when the Vault variables named them: then nothing else is trusted, not even the library's
  // default directory beside a named file.
  bool trustOnlyNamed = false;
  // A client certificate and its key (PEM files), both or neither.
  std::string clientCert;
  std::string clientKey;
  // The name checked against the server's certificate and sent in the handshake, instead of the
  // address's host: a host name or an IP address, written as a URL writes a host (an IPv6
  // address in brackets). See serverNameAsHost.
  std::string tlsServerName;
  bool skipVerify = false;
  std::string nameSpace;  // sent as X-Vault-Namespace when not empty
  // A request (redirects and retries included) that has not completed by then fails.
  std::optional<std::chrono::milliseconds> timeout;
  std::string timeoutText;  // as the user wrote it, for the error that names it
  int maxRetries = 0;
  // The first variable with a value that cannot be used, as the user sees it; nothing may be
  // sent when this is set.
  std::string error;
};

// Whether `dir` holds certificates under their subject-hash names ("1a2b3c4d.0"), so that a
// TLS library can find an issuer there without reading the rest.
bool isHashedCertificateDirectory(const std::string& dir);

// VAULT_TLS_SERVER_NAME as the host of the URL the request is made for, or nothing when it is
// not a host name (labels of letters, digits and hyphens joined by dots) or an IP address (an
// IPv6 one with or without brackets): anything else (a URL, a port, a path, blanks) would send
// the request, and the token with it, somewhere other than VAULT_ADDR names.
std::optional<std::string> serverNameAsHost(const std::string& name);

// When no CA is named at all: the system's hashed directory of roots, trusted in place of the
// library's default bundle. Parsing the whole bundle costs tens of milliseconds a run; from a
// hashed directory only the issuer the server's chain needs is read. Empty where the platform
// keeps its roots in a store of its own (Windows) or the directory holds no hash names. Looked at
// once per process, when the first https request is prepared: a run over http never lists it.
const std::string& systemCaDirectory();

// Reads the variables of the current environment.
ClientEnvironment readClientEnvironment();
// The variables as read at the first call; every later call of the process gets the same.
const ClientEnvironment& clientEnvironment();

// "true", "false", "1", "0" and their other usual spellings ("t", "TRUE", "False", ...).
std::optional<bool> parseBoolean(const std::string& text);
// Whole seconds ("30") or a duration made of numbers with units ("1m30s", "1.5s", "250ms").
// Negative durations are refused.
std::optional<std::chrono::milliseconds> parseDuration(const std::string& text);

}  // namespace vault
