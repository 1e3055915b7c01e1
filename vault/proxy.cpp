#include "vault/proxy.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/environment.h"

namespace vault {
namespace {

std::string firstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> value = platform::environmentValue(name);
    if (value && !value->empty()) return *value;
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
  enum Family { kNone, kV4, kV6 } family = kNone;
  unsigned char bytes[16] = {};
  int size() const { return family == kV4 ? 4 : 16; }
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal numbers from 0 to 255 between dots, none written with a leading zero: "010.0.0.1"
// is not read as an address (some readers take a leading zero for octal, and would see another
// one than the user means), so it is compared as a name, which is the safe way to be wrong.
bool parseIpv4(std::string_view text, unsigned char* out) {
  for (int octet = 0;; ++octet) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && isDigit(text[digits])) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      if (++digits > 3 || value > 255) return false;
    }
    if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
    out[octet] = static_cast<unsigned char>(value);
    text.remove_prefix(digits);
    if (octet == 3) return text.empty();
    if (text.empty() || text[0] != '.') return false;
    text.remove_prefix(1);
  }
}

// Up to eight groups of one to four hexadecimal digits between colons, one "::" standing for one
// or more groups of zeros, and optionally an IPv4 address in place of the last two groups.
bool parseIpv6(std::string_view text, unsigned char* out) {
  unsigned char bytes[16] = {};
  int groups = 0;
  int gap = -1;  // the group where "::" stands
  if (text.starts_with("::")) {
    gap = 0;
    text.remove_prefix(2);
  } else if (text.starts_with(":")) {
    return false;
  }
  while (!text.empty()) {
    std::size_t end = text.find(':');
    std::string_view part = text.substr(0, end);
    if (part.find('.') != std::string_view::npos) {
      if (end != std::string_view::npos || groups > 6 || !parseIpv4(part, bytes + 2 * groups)) return false;
      groups += 2;
      break;
    }
    if (part.empty() || part.size() > 4 || groups == 8) return false;
    unsigned value = 0;
    for (char c : part) {
      int digit = hexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes[2 * groups] = static_cast<unsigned char>(value >> 8);
    bytes[2 * groups + 1] = static_cast<unsigned char>(value & 0xff);
    ++groups;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (text.starts_with(":")) {
      if (gap >= 0) return false;
      gap = groups;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return false;  // a single colon at the end
    }
  }
  if (gap < 0 ? groups != 8 : groups == 8) return false;
  std::memset(out, 0, 16);
  if (gap < 0) gap = groups;
  std::memcpy(out, bytes, 2 * gap);
  std::size_t tail = 2 * (groups - gap);
  std::memcpy(out + 16 - tail, bytes + 2 * gap, tail);
  return true;
}

bool parseIp(const std::string& text, IpAddress& out) {
  if (parseIpv4(text, out.bytes)) return out.family = IpAddress::kV4, true;
  if (parseIpv6(text, out.bytes)) return out.family = IpAddress::kV6, true;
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
