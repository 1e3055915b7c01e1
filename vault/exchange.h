// One request sent and its reply taken, without following redirects: the part of the transport
// that each platform does with its own HTTP library (libcurl in exchange_curl.cpp, WinHTTP in
// exchange_windows.cpp). Everything around it is shared, in transport.cpp: the checks made before
// anything is sent, redirects, retries and their pauses, the deadline, the choice of proxy, and
// the texts of failures, so that users see the same behaviour whichever library carries it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/body_source.h"
#include "vault/clientenv.h"
#include "vault/url.h"

namespace vault {

using ExchangeClock = std::chrono::steady_clock;

struct ExchangeRequest {
  const std::string& method;  // "GET", "POST" or "DELETE"
  const Url& url;
  const std::vector<std::pair<std::string, std::string>>& headers;
  // Sent with POST: the body whole, or made as it is sent; at most one of them.
  const std::string* body = nullptr;
  BodySource* bodySource = nullptr;
  std::optional<std::string> proxy;  // the proxy's URL; nothing for a direct connection
  // The whole request, retries and redirects included, must be done by then.
  std::optional<ExchangeClock::time_point> deadline;
  // A reply is refused once it grows past this, after decoding.
  std::size_t replyLimit = 0;
  // A request that sees nothing come in nor go out for this long is given up.
  std::chrono::seconds stallLimit{0};
  const ClientEnvironment& env;
};

// Why an exchange ended without a reply.
enum class ExchangeFailure {
  None,
  Transport,        // the library's own failure, in `cause`
  TimedOut,         // a time limit of the library ran out (connecting, or the deadline), in `cause`
  TooLarge,         // the reply grew past the limit, or said it would
  OutOfMemory,      // the reply could not be kept
  BodyOutOfMemory,  // the request body could not be made
  Stalled,          // nothing came in nor went out for the stall limit
};

struct ExchangeResult {
  ExchangeFailure failure = ExchangeFailure::None;
  // For a failure: whether another try may get a reply (the connection was refused or cut before
  // a whole reply came).
  bool retryable = false;
  std::string cause;  // Transport and TimedOut: what went wrong, as the library tells it

  // The reply, when there is no failure (and, for TooLarge and OutOfMemory, what had come).
  int status = 0;
  std::string body;  // decoded when the server compressed it
  std::optional<std::string> location;
  // What the reply's head said: its Content-Length, and whether its body is compressed (then
  // the length is that of the compressed text and says nothing about the decoded size).
  std::optional<unsigned long long> declaredLength;
  bool encoded = false;
};

// Loads and starts the HTTP library at the first call; later calls are free. Empty when it can
// be used, otherwise why not, as the user sees it ("cannot load the HTTP library: ...").
const std::string& exchangeStartError();

// Sends one request and takes its reply. Only called once exchangeStartError() is empty.
ExchangeResult exchange(const ExchangeRequest& request);

// Sends the requests side by side and takes their replies, in the requests' order: on one
// connection where the server speaks HTTP/2, else on a few. Each result is what exchange() would
// give for its request.
std::vector<ExchangeResult> exchangeAll(const std::vector<ExchangeRequest>& requests);

}  // namespace vault
