#include "vault/redirect.h"

#include <strings.h>

#include "cli/quote.h"

namespace vault {
namespace {

bool sameOrigin(const Url& a, const Url& b) {
  return a.hostname() == b.hostname() && a.effectivePort() == b.effectivePort();
}

bool sameSchemeAndOrigin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && sameOrigin(a, b);
}

}  // namespace

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The refusals:
//   - 301, 302 and 303 turn any other request than a read into a GET: a write would end in a
//     read, whose success says nothing about the write.
//   - Nothing that went over https goes on over plain http, where anyone on the way can read or
//     change it.
//   - A body (a secret) goes to no other server than the one it was sent to first.
std::optional<std::string> refusedRedirect(const std::string& method, int status, const Url& first,
                                           const Url& current, const Url& next, bool carriesBody) {
  bool isRead = method == "GET" || method == "HEAD";
  std::string redirected = "the server redirected " + std::string(isRead ? "the request" : "the write") +
                           " with " + std::to_string(status) + " to " + cli::quote(next.redacted());
  std::string outcome = isRead ? "not followed" : "nothing was written";
  if (!isRead && (status == 301 || status == 302 || status == 303))
    return redirected + ", which would turn it into a read; " + outcome;
  if (current.scheme == "https" && next.scheme == "http")
    return redirected + ", from https to plain http; " + outcome;
  if (carriesBody && !sameSchemeAndOrigin(first, next))
    return redirected + ", another server than the one the secret was meant for; " + outcome;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> headersAfterRedirect(
    const std::vector<std::pair<std::string, std::string>>& firstHeaders, const Url& first,
    const Url& current, const Url& next) {
  bool keepToken = sameOrigin(first, next) && !(first.scheme == "https" && next.scheme == "http");
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& header : firstHeaders) {
    bool isToken = strcasecmp(header.first.c_str(), "X-Vault-Token") == 0;
    if (!isToken || keepToken) headers.push_back(header);
  }
  if (!(current.scheme == "https" && next.scheme == "http"))
    headers.emplace_back("Referer", current.refererForm());
  return headers;
}

}  // namespace vault
