// Choice of an HTTP proxy from the environment: HTTP_PROXY / HTTPS_PROXY by the request's scheme
// (upper-case names first), NO_PROXY for exceptions, and never for loopback addresses.
#pragma once

#include <optional>
#include <string>

#include "vault/url.h"

namespace vault {

struct ProxyConfig {
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;
};

// Reads the variables of the current environment.
ProxyConfig proxyConfigFromEnvironment();
// The proxy URL to use for `url`, or nothing for a direct connection.
std::optional<std::string> proxyFor(const ProxyConfig& config, const Url& url);

}  // namespace vault
