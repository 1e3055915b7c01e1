// Absolute http(s) URLs as the client handles them: parsed with the checks and error texts of a
// strict URL parser, re-serialised with a safely escaped path for the wire, shown with any
// password masked, and resolved against each other for redirects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vault {

struct Url {
  std::string scheme;  // lower case; empty for a relative reference
  std::string user;
  std::optional<std::string> password;
  bool hasUserinfo = false;
  bool hasAuthority = false;         // written with "//"
  std::string host;                  // as written, brackets of an IPv6 literal included
  std::string port;                  // digits, or empty
  std::string path;                  // as written (percent escapes kept)
  std::optional<std::string> query;  // as written, without the "?"
  bool opaque = false;               // "scheme:rest" without "//"

  // The host without IPv6 brackets, lower-cased.
  std::string hostname() const;
  // The port, or the scheme's default one.
  std::string effectivePort() const;
  // The URL as sent: characters that may not stand in a request target are percent-escaped.
  std::string wireForm() const;
  // The URL for messages: the password, if any, shown as "***".
  std::string redacted() const;
  // The URL for a Referer header: no user information.
  std::string refererForm() const;
};

struct UrlParse {
  std::optional<Url> url;
  std::string error;  // `parse "TEXT": reason` when url is empty
};

UrlParse parseUrl(const std::string& text);
// Resolves a Location header value against the URL of the request that received it.
UrlParse resolveReference(const Url& base, const std::string& reference);

// True for localhost and the IPv4 and IPv6 loopback addresses.
bool isLoopbackHost(const std::string& hostname);

// The bytes that percentEscaped writes as "%XX". Both sets hold every byte that cannot stand in
// a request line as it is (controls, space, DEL, every byte that is not ASCII). Path adds the
// bytes a URL may not hold, and "#" and "?", which would end the path: every build sends a path
// so. RequestLine adds nothing, so that a query keeps the bytes the user wrote, as libcurl sends
// them; it is for an exchange that can put only ASCII text in the request line (WinHTTP).
enum class EscapeSet { Path, RequestLine };

// `text` with the bytes of `set` written as "%XX" (upper-case hex digits); "%" and all else as it
// is, so that escapes already in the text are kept.
std::string percentEscaped(std::string_view text, EscapeSet set);

// `text` with its percent escapes decoded (user information as written in a URL); a "%" without
// two hex digits after it stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace vault
