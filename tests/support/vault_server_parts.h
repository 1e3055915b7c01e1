// What the pieces of the loopback key/value server share: the server's state, the connection
// layer the handlers read the request head from, and the string helpers they have in common.
// Private to tests/support; users include support/vault_server.h.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vault_server.h"

namespace testsupport {

namespace detail {

std::string lowerCase(std::string s);

// The header fields of the request being served on this thread, as the client sent them (names
// lower-cased), or none when the thread serves no connection.
std::multimap<std::string, std::string> currentRequestHeaders();

// A TLS context serving `certFile` and `keyFile`, demanding client certificates signed by
// `clientCaFile` when that is not empty.
SSL_CTX* tlsContext(const std::string& certFile, const std::string& keyFile, const std::string& clientCaFile);

// httplib's server with the connections served through our own stream, which keeps each request
// head as received. It takes ownership of `tls` (nullptr: plain HTTP).
std::unique_ptr<httplib::Server> makeTapServer(SSL_CTX* tls);

}  // namespace detail

struct VaultServer::Impl {
  struct Script {
    std::string method;
    std::string path;
    ScriptedReply reply;
    int times;  // < 0: no limit
  };
  struct Hook {
    std::string method;
    std::string path;
    std::function<void()> action;
    int times;  // < 0: no limit
  };
  struct Version {
    std::string data;
    bool deleted = false;
  };

  ServerOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::map<std::string, std::string> secrets;  // key: path without "/v1/", percent-decoded
  // On versioned mounts, key: the path users write ("secret/app"); versions[0] is version 1.
  std::map<std::string, std::vector<Version>> versioned;
  std::deque<Script> scripts;
  std::deque<Hook> hooks;
  std::vector<RecordedRequest> requests;
  std::string lastServerName;
  std::vector<std::string> issuedTokens;

  // A login of one of options.loginMethods (vault_server_auth.cpp), or nothing for other requests.
  std::optional<ScriptedReply> loginReply(const RecordedRequest& request);
  // Whether the request carries a token the server takes (any, when it requires none).
  bool tokenAccepted(const RecordedRequest& request) const;

  void handle(const httplib::Request& req, const std::string& body, httplib::Response& res);
  ScriptedReply engineReply(const RecordedRequest& request);
  // The versioned mount `path` (without "/v1/", decoded) lies under, or nullptr.
  const std::string* versionedMountOf(const std::string& path) const;
  ScriptedReply versionedReply(const RecordedRequest& request, const std::string& mount,
                               const std::string& key);
  ScriptedReply mountLookup(const std::string& path) const;
  // The answer to a listing request (vault_server_list.cpp), or nothing when it is none.
  std::optional<ScriptedReply> listReply(const RecordedRequest& request, const std::string& key) const;
  const Version* latest(const std::string& path) const;
};

}  // namespace testsupport
