/*
 * Parses URL text into a Url (scheme, user information, host, port, path and query) and writes it
 * back out in three forms: for the wire with its path escaped, for messages with the password
 * masked, and without user information. parseUrl finds the scheme, drops the fragment, splits off
 * the query, then hands the authority to parseAuthority and parseHost, and checks the path's
 * percent escapes last. resolveReference parses a redirect's Location with parseUrl and joins it
 * to the current URL, removing dot segments. Every parse error quotes the whole text with its
 * password masked.
 */
#include "vault/url.h"

#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/quote.h"

namespace vault {
namespace {

bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string quoted(std::string_view text) {
  return cli::quote(text);
}

// The position of the ":" that ends the text's scheme (letters first, then letters, digits,
// "+", "-" and "."), or npos when the text starts with none. 0 is a ":" with no scheme before it.
std::size_t schemeColon(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) continue;
    return c == ':' ? i : std::string_view::npos;
  }
  return std::string_view::npos;
}

// Where the authority of the text lies ("//" not included), found as parseUrl finds it, if the
// text has one.
std::optional<std::pair<std::size_t, std::size_t>> authorityBounds(std::string_view text) {
  std::size_t colon = schemeColon(text);
  bool hasScheme = colon != std::string_view::npos && colon > 0;
  std::size_t start = hasScheme ? colon + 1 : 0;
  std::string_view rest = text.substr(start);
  // The same rule as parseUrl: "//" opens an authority after a scheme, and without one only when a
  // third "/" does not follow.
  if (!rest.starts_with("//") || (!hasScheme && rest.starts_with("///"))) return std::nullopt;
  start += 2;
  std::size_t end = text.find_first_of("/?#", start);
  return std::pair(start, end == std::string_view::npos ? text.size() : end);
}

// The text with the password of its user information, if any, shown as "***", as
// Url::redacted() shows it: a text that does not parse is shown in the error that says so.
std::string withPasswordMasked(std::string_view text) {
  auto bounds = authorityBounds(text);
  if (!bounds) return std::string(text);
  std::string_view authority = text.substr(bounds->first, bounds->second - bounds->first);
  // The last "@" ends the user information, as in parseAuthority, so an "@" inside a password
  // stays within it.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::size_t passwordStart = bounds->first + colon + 1, passwordEnd = bounds->first + at;
  return std::string(text.substr(0, passwordStart)) + "***" + std::string(text.substr(passwordEnd));
}

std::string parseError(const std::string& text, const std::string& reason) {
  return "parse " + quoted(withPasswordMasked(text)) + ": " + reason;
}

// The position of the first bad percent escape in `text`, if any.
std::optional<std::size_t> badEscapeAt(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // An escape needs two hex digits after the "%". A "%" with fewer characters after it counts as
    // bad.
    if (i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      i += 2;
      continue;
    }
    return i;
  }
  return std::nullopt;
}

// The first bad percent escape in `text`, as it stands (at most three characters), if any.
std::optional<std::string> badEscape(std::string_view text) {
  // Near the end of the text the substring is shorter than three characters, for example "%4".
  if (auto at = badEscapeAt(text)) return std::string(text.substr(*at, 3));
  return std::nullopt;
}

bool validPort(std::string_view colonPort) {
  // A lone ":" passes, and the port is then left empty.
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  for (char c : colonPort.substr(1))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Characters a host may hold besides letters and digits.
bool hostCharAllowed(unsigned char c) {
  // Bytes of 0x80 and above are let through, so the bytes of a non-ASCII host name pass as they
  // stand.
  if (c >= 0x80 || std::isalnum(c)) return true;
  return std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> parseHost(std::string_view host, Url& url) {
  std::string_view colonPort;
  if (!host.empty() && host[0] == '[') {
    // For a bracketed host, only a port may follow the last "]". The brackets stay in url.host,
    // and Url::hostname removes them.
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    colonPort = host.substr(close + 1);
    if (!validPort(colonPort)) return "invalid port " + quoted(colonPort) + " after host";
    url.host = std::string(host.substr(0, close + 1));
  } else {
    // The last ":" starts the port, so in "h:8200" the host is "h" and the port is "8200".
    auto colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      colonPort = host.substr(colon);
      if (!validPort(colonPort)) return "invalid port " + quoted(colonPort) + " after host";
      host = host.substr(0, colon);
    }
    url.host = std::string(host);
  }
  for (char c : url.host) {
    // A "%" in a host gets its own message, before the general character check.
    if (c == '%') return "invalid URL escape " + quoted("%");
    if (!hostCharAllowed(static_cast<unsigned char>(c)))
      return "invalid character " + quoted(std::string_view(&c, 1)) + " in host name";
  }
  url.port = colonPort.empty() ? "" : std::string(colonPort.substr(1));
  return std::nullopt;
}

std::optional<std::string> parseAuthority(std::string_view authority, Url& url) {
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    for (char c : userinfo) {
      unsigned char u = static_cast<unsigned char>(c);
      if (!(std::isalnum(u) || u >= 0x80 ||
            std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos))
        return "net/url: invalid userinfo";
    }
    auto colon = userinfo.find(':');
    if (auto bad = badEscapeAt(userinfo)) {
      // Not even a piece of the password is shown.
      bool inPassword = colon != std::string_view::npos && *bad > colon;
      // When the bad escape lies after the first ":", it is in the password and is shown only as
      // "***".
      return "invalid URL escape " + quoted(inPassword ? "***" : userinfo.substr(*bad, 3));
    }
    url.hasUserinfo = true;
    // With no ":", substr with npos takes the whole user information as the user. "u:" sets an
    // empty password, while "u" sets none at all.
    url.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(userinfo.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  return parseHost(authority, url);
}

// Removes "." and ".." segments from an absolute path.
std::string removeDotSegments(const std::string& path) {
  std::vector<std::string> segments;
  // The path is assumed to start with "/", so the first segment begins at index 1.
  std::size_t start = 1;
  bool trailingSlash = false;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Only the last segment decides this, because it is set again for each segment. Empty
    // segments, as in "/a//b", are kept.
    trailingSlash = segment == "." || segment == "..";
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  // Example: "/a/b/.." gives "/a/", "/a/./b/../c" gives "/a/c", and "/.." gives "/".
  if (trailingSlash || out.empty()) out += "/";
  return out;
}

std::string authorityText(const Url& url, bool withUserinfo, bool maskPassword) {
  std::string out;
  if (withUserinfo && url.hasUserinfo) {
    out += url.user;
    if (url.password) out += ":" + (maskPassword ? std::string("***") : *url.password);
    out += "@";
  }
  out += url.host;
  if (!url.port.empty()) out += ":" + url.port;
  return out;
}

std::string serialise(const Url& url, bool withUserinfo, bool maskPassword, bool escapePath) {
  std::string out = url.scheme.empty() ? "" : url.scheme + ":";
  if (url.hasAuthority) out += "//" + authorityText(url, withUserinfo, maskPassword);
  // Only the wire form escapes the path. The other two show it exactly as it was parsed.
  out += escapePath ? percentEscaped(url.path, EscapeSet::Path) : url.path;
  if (url.query) out += "?" + *url.query;
  return out;
}

}  // namespace

std::string Url::hostname() const {
  std::string name = host;
  // Brackets are removed and the name is lower-cased, so "[::1]" becomes "::1", the form
  // isLoopbackHost compares against.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string Url::effectivePort() const {
  if (!port.empty()) return port;
  // A scheme other than https falls back to 80.
  return scheme == "https" ? "443" : "80";
}

// The wire form keeps the password and escapes the path. redacted masks the password, and
// refererForm leaves out the user information.
std::string Url::wireForm() const {
  return serialise(*this, true, false, true);
}
std::string Url::redacted() const {
  return serialise(*this, true, true, false);
}
std::string Url::refererForm() const {
  return serialise(*this, false, false, false);
}

UrlParse parseUrl(const std::string& text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // The whole text is checked, fragment included, before anything else.
    if (u < 0x20 || u == 0x7f)
      return {std::nullopt, parseError(text, "net/url: invalid control character in URL")};
  }
  Url url;
  std::string_view rest = text;
  if (std::size_t colon = schemeColon(rest); colon != std::string_view::npos) {
    if (colon == 0) return {std::nullopt, parseError(text, "missing protocol scheme")};
    url.scheme = std::string(rest.substr(0, colon));
    // The scheme is lower-cased, so "HTTPS" compares equal to "https" in the scheme checks made
    // elsewhere.
    for (char& s : url.scheme) s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
    rest = rest.substr(colon + 1);
  }
  // The fragment goes before the query is split off. In "x?a#b?c" the query is "a".
  rest = rest.substr(0, rest.find('#'));  // a fragment is never sent
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // A text with a scheme and no leading "/" after it, such as "mailto:x", is opaque. Its rest is
  // kept as the path, and its escapes are not checked.
  if (!rest.starts_with("/")) {
    if (!url.scheme.empty()) {
      url.opaque = true;
      url.path = std::string(rest);
      return {url, ""};
    }
    auto colon = rest.find(':');
    // With no scheme, a ":" before the first "/" would read as a scheme. "1a:b" fails here.
    if (colon != std::string_view::npos && colon < rest.find('/'))
      return {std::nullopt, parseError(text, "first path segment in URL cannot contain colon")};
  }
  // The query is already gone, so the authority runs only up to the first "/".
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    url.hasAuthority = true;
    if (auto error = parseAuthority(authority, url)) return {std::nullopt, parseError(text, *error)};
  }
  // Only the path's escapes are checked. The query is kept exactly as written.
  if (auto bad = badEscape(rest))
    return {std::nullopt, parseError(text, "invalid URL escape " + quoted(*bad))};
  url.path = std::string(rest);
  return {url, ""};
}

UrlParse resolveReference(const Url& base, const std::string& reference) {
  UrlParse parsed = parseUrl(reference);
  if (!parsed.url) return parsed;
  Url ref = *parsed.url;
  // A reference with its own scheme replaces the base entirely, with only its dot segments
  // removed.
  if (!ref.scheme.empty()) {
    if (!ref.opaque && !ref.path.empty()) ref.path = removeDotSegments(ref.path);
    return {ref, ""};
  }
  Url out = base;
  out.query = ref.query;
  // A reference starting with "//" keeps its own host and takes only the base's scheme.
  if (reference.starts_with("//")) {
    ref.scheme = base.scheme;
    if (!ref.path.empty()) ref.path = removeDotSegments(ref.path);
    return {ref, ""};
  }
  // An empty path keeps the base path. The base query is kept only when the reference has none, so
  // "?x" replaces the query while "" keeps everything.
  if (ref.path.empty()) {
    if (!ref.query) out.query = base.query;
  } else if (ref.path.starts_with("/")) {
    out.path = removeDotSegments(ref.path);
  } else {
    // The directory of the base runs through its last "/". Example: base "/v1/a/b" with "../d"
    // gives "/v1/a/../d", which becomes "/v1/d".
    std::string dir =
        base.path.substr(0, base.path.rfind('/') == std::string::npos ? 0 : base.path.rfind('/') + 1);
    if (dir.empty()) dir = "/";
    out.path = removeDotSegments(dir + ref.path);
  }
  return {out, ""};
}

std::string percentEscaped(std::string_view text, EscapeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Space, control bytes and bytes of 0x7f and above are always escaped, in upper-case hex. "%"
    // is in neither set, so an escape already present passes unchanged.
    if (u <= 0x20 || u >= 0x7f ||
        (set == EscapeSet::Path && std::string_view("\"<>\\^`{|}#?").find(c) != std::string_view::npos)) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands. Example: "%2F" decodes to "/",
    // while "%G1" is left as is.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool isLoopbackHost(const std::string& hostname) {
  // This is an exact text comparison, so a bracketed or upper-case name does not match.
  if (hostname == "localhost" || hostname == "::1" || hostname == "0:0:0:0:0:0:0:1") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (!hostname.starts_with("127.")) return false;
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= hostname.size()) {
    auto dot = hostname.find('.', pos);
    std::string part = hostname.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    if (std::stoi(part) > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

}  // namespace vault
