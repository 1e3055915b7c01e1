// The HTTP transport of the client. Redirects, retries, the deadline and the choice of proxy are
// done here, not by the HTTP library, because their rules are part of the client's contract; the
// library (libcurl, or WinHTTP on Windows: see exchange.h) carries the requests, and is loaded at
// the first request so that commands that never reach the server do not pay for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/body_source.h"

namespace vault {

struct HttpRequest {
  std::string method;  // "GET", "POST" or "DELETE"
  std::string url;     // the joined text; parsed here
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent with POST: the body whole, or made as it is sent; at most one of them.
  const std::string* body = nullptr;
  BodySource* bodySource = nullptr;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // decoded when the server compressed it
};

struct HttpResult {
  std::optional<HttpResponse> response;
  // When there is no response: the failure as the user sees it, e.g.
  // `Get "http://127.0.0.1:1/v1/x": Failed to connect to 127.0.0.1 port 1 ...`.
  std::string error;
};

// Sends the request, following redirects. One connection is kept and reused within a process.
HttpResult send(const HttpRequest& request);

// Sends the requests side by side (on one connection where the server speaks HTTP/2), each with
// the rules of send(); the results are in the requests' order.
std::vector<HttpResult> sendAll(const std::vector<HttpRequest>& requests);

}  // namespace vault
