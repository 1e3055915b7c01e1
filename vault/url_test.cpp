#include "vault/url.h"

#include <gtest/gtest.h>

#include "vault/proxy.h"

namespace vault {
namespace {

TEST(Url, ResolvesRedirectLocations) {
  struct Case {
    const char* base;
    const char* location;
    const char* resolved;
  };
  const Case cases[] = {
      {"http://h:1/v1/a/b", "/v1/c", "http://h:1/v1/c"},
      {"http://h:1/v1/a/b", "c", "http://h:1/v1/a/c"},
      {"http://h:1/v1/a/b", "../c?x=1", "http://h:1/v1/c?x=1"},
      {"http://h:1/v1/a/b?q", "?r", "http://h:1/v1/a/b?r"},
      {"http://h:1/v1/a/b", "https://other/x/./y/../z", "https://other/x/z"},
      {"https://h/v1/a", "//other:9/p", "https://other:9/p"},
      {"http://u:p@h/v1/a", "/b", "http://u:p@h/b"},
  };
  for (const Case& c : cases) {
    UrlParse base = parseUrl(c.base);
    ASSERT_TRUE(base.url) << base.error;
    UrlParse resolved = resolveReference(*base.url, c.location);
    ASSERT_TRUE(resolved.url) << resolved.error;
    EXPECT_EQ(resolved.url->wireForm(), c.resolved) << c.base << " + " << c.location;
  }
}

TEST(Url, FormsForTheWireMessagesAndReferer) {
  UrlParse parsed = parseUrl("http://user:secret@Host.Example:8200/v1/a b/\xC3\xA9%41?x=1#frag");
  ASSERT_TRUE(parsed.url) << parsed.error;
  const Url& url = *parsed.url;
  EXPECT_EQ(url.hostname(), "host.example");
  EXPECT_EQ(url.effectivePort(), "8200");
  EXPECT_EQ(url.wireForm(), "http://user:secret@Host.Example:8200/v1/a%20b/%C3%A9%41?x=1");
  EXPECT_EQ(url.redacted(), "http://user:***@Host.Example:8200/v1/a b/\xC3\xA9%41?x=1");
  EXPECT_EQ(url.refererForm(), "http://Host.Example:8200/v1/a b/\xC3\xA9%41?x=1");
}

TEST(Url, ParseErrorsHideThePassword) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"http://user:pw@host:bad/v1/x",
       R"(parse "http://user:***@host:bad/v1/x": invalid port ":bad" after host)"},
      {"https://u:p:q@[::1/v1", R"(parse "https://u:***@[::1/v1": missing ']' in host)"},
      {"http://u:a@b@bad host/x", R"(parse "http://u:***@bad host/x": invalid character " " in host name)"},
      {"http://u:pw@h/%zz?q#f", R"(parse "http://u:***@h/%zz?q#f": invalid URL escape "%zz")"},
      {"http://u:pw@h\r\n", R"(parse "http://u:***@h\r\n": net/url: invalid control character in URL)"},
      {"//u:pw@h:x/y", R"(parse "//u:***@h:x/y": invalid port ":x" after host)"},
      // Not even a piece of the password, when it holds the bad escape.
      {"http://u:p%zzw@h/x", R"(parse "http://u:***@h/x": invalid URL escape "***")"},
      {"http://u%zz:pw@h/x", R"(parse "http://u%zz:***@h/x": invalid URL escape "%zz")"},
      // No password: shown as before.
      {"http://user@host:bad/x", R"(parse "http://user@host:bad/x": invalid port ":bad" after host)"},
      {"http://host:bad/x?a=b:c@d", R"(parse "http://host:bad/x?a=b:c@d": invalid port ":bad" after host)"},
  };
  for (const Case& c : cases) {
    UrlParse parsed = parseUrl(c.text);
    EXPECT_FALSE(parsed.url) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
  UrlParse base = parseUrl("http://h:1/v1/a");
  ASSERT_TRUE(base.url);
  EXPECT_EQ(resolveReference(*base.url, "http://u:pw@other:x/").error,
            R"(parse "http://u:***@other:x/": invalid port ":x" after host)");
}

// A path escapes what a URL may not hold and what would end it, "#" and "?"; a request line
// only what cannot stand in one, so that a query goes out as it was written. Escapes already in
// the text, and a "%" that starts none, are kept in both.
TEST(Url, PercentEscapesAPathAndARequestLineEachWithItsSet) {
  struct Case {
    const char* text;
    const char* path;
    const char* requestLine;
  };
  const Case cases[] = {
      {"", "", ""},
      {"/v1/a b", "/v1/a%20b", "/v1/a%20b"},
      {"\xC3\xA9\x01\x7f\t", "%C3%A9%01%7F%09", "%C3%A9%01%7F%09"},
      {"{x}|\"<>\\^`", "%7Bx%7D%7C%22%3C%3E%5C%5E%60", "{x}|\"<>\\^`"},
      {"a?b#c", "a%3Fb%23c", "a?b#c"},
      {"%41/%zz/100%", "%41/%zz/100%", "%41/%zz/100%"},
      {"!$&'()*+,;=:@~-._/AZaz09", "!$&'()*+,;=:@~-._/AZaz09", "!$&'()*+,;=:@~-._/AZaz09"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentEscaped(c.text, EscapeSet::Path), c.path) << c.text;
    EXPECT_EQ(percentEscaped(c.text, EscapeSet::RequestLine), c.requestLine) << c.text;
  }
}

TEST(Url, PercentDecodesUserInformation) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {"us%65r", "user"},
      {"p%3Aw%40%2f", "p:w@/"},
      {"%c3%A9", "\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},
      {"%zz 100% %4", "%zz 100% %4"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDecoded(c.text), c.decoded) << c.text;
}

TEST(Url, LoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"128.0.0.1", "127.0.0", "127.0.0.256", "localhost.example", "10.0.0.1", ""})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(Proxy, ChoosesBySchemeAndHonoursExceptions) {
  struct Case {
    const char* noProxy;
    const char* url;
    const char* proxy;  // nullptr: direct
  };
  const ProxyConfig base{"http://hp:3128", "https-proxy:8443", ""};
  const Case cases[] = {
      {"", "http://vault.example:8200/v1/x", "http://hp:3128"},
      {"", "https://vault.example/v1/x", "http://https-proxy:8443"},
      {"", "http://127.0.0.1:8200/v1/x", nullptr},
      {"", "http://localhost:8200/v1/x", nullptr},
      {"", "http://[::1]:8200/v1/x", nullptr},
      {"*", "http://vault.example/v1/x", nullptr},
      {"example", "http://vault.example/v1/x", nullptr},
      {" other.org , Vault.Example", "http://vault.example/v1/x", nullptr},
      {".vault.example", "http://vault.example/v1/x", "http://hp:3128"},
      {".example", "http://vault.example/v1/x", nullptr},
      {"*.example", "http://vault.example/v1/x", nullptr},
      {"ample", "http://vault.example/v1/x", "http://hp:3128"},
      {"vault.example:8200", "http://vault.example:8200/v1/x", nullptr},
      {"vault.example:8201", "http://vault.example:8200/v1/x", "http://hp:3128"},
      {"10.0.0.0/8", "http://10.1.2.3/v1/x", nullptr},
      {"10.0.0.0/8", "http://11.1.2.3/v1/x", "http://hp:3128"},
      {"10.1.2.3", "http://10.1.2.3/v1/x", nullptr},
  };
  for (const Case& c : cases) {
    ProxyConfig config = base;
    config.noProxy = c.noProxy;
    UrlParse url = parseUrl(c.url);
    ASSERT_TRUE(url.url);
    std::optional<std::string> proxy = proxyFor(config, *url.url);
    if (c.proxy)
      EXPECT_EQ(proxy, std::optional<std::string>(c.proxy)) << c.noProxy << " " << c.url;
    else
      EXPECT_FALSE(proxy) << c.noProxy << " " << c.url << " -> " << proxy.value_or("");
  }
}

}  // namespace
}  // namespace vault
