// The HTTP transport of the client: libcurl, loaded at the first request so that commands that
// never reach the server do not pay for loading it. Redirects and proxy choice are done here,
// not by libcurl, because their rules are part of the client's contract.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vault {

struct HttpRequest {
  std::string method;  // "GET", "POST" or "DELETE"
  std::string url;     // the joined text; parsed here
  std::vector<std::pair<std::string, std::string>> headers;
  const std::string* body = nullptr;  // sent with POST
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

}  // namespace vault
