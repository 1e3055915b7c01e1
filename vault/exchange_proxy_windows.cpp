// The proxy of a WinHTTP request: its URL read as WinHTTP takes a proxy, with the user
// information as credentials, and the answer to a proxy that asks for them in a scheme of its own.
#include <string>

#include "cli/quote.h"
#include "platform/win32.h"
#include "vault/exchange_windows.h"
#include "vault/url.h"

namespace vault::winhttp {

std::variant<Proxy, std::string> proxyFrom(const std::optional<std::string>& url) {
  Proxy proxy;
  if (!url) return proxy;
  UrlParse parsed = parseUrl(*url);
  if (!parsed.url) return "invalid proxy address: " + parsed.error;
  const Url& p = *parsed.url;
  if (p.scheme != "http")
    return "the proxy " + cli::quote(p.redacted()) + " is not supported on Windows: only http:// proxies are";
  proxy.peer = {p.hostname(), p.effectivePort(), true};
  proxy.shown = p.redacted();
  std::optional<std::wstring> name = platform::toWide(p.host + ":" + p.effectivePort());
  if (!name) return "invalid proxy address " + cli::quote(p.redacted());
  proxy.name = *name;
  if (p.hasUserinfo) {
    std::optional<std::wstring> user = platform::toWide(percentDecoded(p.user));
    std::optional<std::wstring> password = platform::toWide(percentDecoded(p.password.value_or("")));
    if (!user || !password)
      return "the proxy's user name and password in " + cli::quote(p.redacted()) + " are not valid UTF-8";
    proxy.credentials = {*user, *password};
    proxy.basic = percentDecoded(p.user) + ":" + percentDecoded(p.password.value_or(""));
  }
  return proxy;
}

// (The Basic credentials themselves go with the request: see requestHeaders in
// exchange_windows.cpp.)
bool answerProxy(const Api& api, HINTERNET request, const Proxy& proxy) {
  DWORD supported = 0, preferred = 0, target = 0;
  if (!proxy.credentials || !api.queryAuthSchemes(request, &supported, &preferred, &target) ||
      target != WINHTTP_AUTH_TARGET_PROXY)
    return false;
  for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST})
    if (supported & scheme)
      return api.setCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, proxy.credentials->first.c_str(),
                                proxy.credentials->second.c_str(), nullptr);
  return false;
}

}  // namespace vault::winhttp
