#include "vault/proxy.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vault {
namespace {

std::string firstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

std::string lowerTrimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An address of either family, as bytes, for exact and prefix comparisons.
struct IpAddress {
  int family = 0;
  unsigned char bytes[16] = {};
  int size() const { return family == AF_INET ? 4 : 16; }
};

bool parseIp(const std::string& text, IpAddress& out) {
  if (inet_pton(AF_INET, text.c_str(), out.bytes) == 1) return out.family = AF_INET, true;
  if (inet_pton(AF_INET6, text.c_str(), out.bytes) == 1) return out.family = AF_INET6, true;
  return false;
}

bool inNetwork(const IpAddress& ip, const std::string& cidr) {
  auto slash = cidr.find('/');
  IpAddress network;
  if (slash == std::string::npos || !parseIp(cidr.substr(0, slash), network) || network.family != ip.family)
    return false;
  int bits = 0;
  std::string_view digits = std::string_view(cidr).substr(slash + 1);
  if (digits.empty() || digits.size() > 3) return false;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    bits = bits * 10 + (c - '0');
  }
  if (bits > ip.size() * 8) return false;
  for (int i = 0; i < ip.size() && bits > 0; ++i, bits -= 8) {
    unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
    if ((ip.bytes[i] & mask) != (network.bytes[i] & mask)) return false;
  }
  return true;
}

// Whether one NO_PROXY entry covers the host and port.
bool excluded(const std::string& entry, const std::string& host, const std::string& port) {
  IpAddress hostIp;
  bool hostIsIp = parseIp(host, hostIp);
  if (entry.find('/') != std::string::npos) return hostIsIp && inNetwork(hostIp, entry);
  IpAddress entryIp;
  std::string bare = entry;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (parseIp(bare, entryIp))
    return hostIsIp && entryIp.family == hostIp.family && std::memcmp(entryIp.bytes, hostIp.bytes, 16) == 0;
  // A domain, optionally with a port: "example.com" covers itself and its subdomains,
  // ".example.com" and "*.example.com" only the subdomains.
  std::string domain = entry;
  std::string entryPort;
  if (auto colon = domain.rfind(':'); colon != std::string::npos && domain.find(']') == std::string::npos) {
    entryPort = domain.substr(colon + 1);
    domain = domain.substr(0, colon);
  }
  if (!entryPort.empty() && entryPort != port) return false;
  if (domain.starts_with("*.")) domain = domain.substr(1);
  if (domain.empty()) return false;
  if (domain.front() == '.') return host.ends_with(domain);
  return host == domain || host.ends_with("." + domain);
}

}  // namespace

ProxyConfig proxyConfigFromEnvironment() {
  return {firstSet("HTTP_PROXY", "http_proxy"), firstSet("HTTPS_PROXY", "https_proxy"),
          firstSet("NO_PROXY", "no_proxy")};
}

std::optional<std::string> proxyFor(const ProxyConfig& config, const Url& url) {
  const std::string& proxy = url.scheme == "https" ? config.httpsProxy : config.httpProxy;
  if (proxy.empty()) return std::nullopt;
  std::string host = url.hostname();
  if (host.empty() || isLoopbackHost(host)) return std::nullopt;
  std::string_view list = config.noProxy;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string entry = lowerTrimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return std::nullopt;
    if (excluded(entry, host, url.effectivePort())) return std::nullopt;
  }
  // A proxy given without a scheme is an http proxy.
  UrlParse parsed = parseUrl(proxy);
  if (!parsed.url || parsed.url->scheme.empty() || parsed.url->host.empty()) return "http://" + proxy;
  return proxy;
}

}  // namespace vault
