// The rules for following a redirect: which statuses redirect, which redirects are refused, and
// which headers go along to the next request. They are the client's own, not the HTTP library's,
// because they decide where a token and a secret may go.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/url.h"

namespace vault {

bool isRedirect(int status);

// Why a redirect from `current` to `next` is not followed, or nothing when it may be. `first` is
// the URL the request was first sent to; `method` its method, which a redirect that is followed
// never changes; `carriesBody` whether it sends a body (the secret, on a write).
std::optional<std::string> refusedRedirect(const std::string& method, int status, const Url& first,
                                           const Url& current, const Url& next, bool carriesBody);

// The headers of the request that follows a redirect from `current` to `next`: every header of
// the first request, but the token only for the server it was meant for (same host and port,
// never from https down to plain http), and a Referer naming `current` unless that would carry
// an https address over plain http.
std::vector<std::pair<std::string, std::string>> headersAfterRedirect(
    const std::vector<std::pair<std::string, std::string>>& firstHeaders, const Url& first,
    const Url& current, const Url& next);

}  // namespace vault
