#include "vault/proxy.h"

#include <gtest/gtest.h>

namespace vault {
namespace {

// NO_PROXY entries that are addresses, or networks of them, cover a host written as an address
// of the same family only, compared by value and not by text. Entries that are no address (a
// leading zero, a fifth number, a second "::", a group too many) are names, and cover no address.
TEST(Proxy, AddressEntriesOfNoProxyCompareAddressesByValue) {
  struct Case {
    const char* noProxy;
    const char* host;  // as written in the URL
    bool direct;
  };
  const Case cases[] = {
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"010.1.2.3", "10.1.2.3", false},
      {"10.1.2.3.4", "10.1.2.3", false},
      {"256.1.2.3", "10.1.2.3", false},
      {"10.1.2.0/24", "10.1.2.200", true},
      {"10.1.3.0/24", "10.1.2.200", false},
      {"10.1.2.3/32", "10.1.2.3", true},
      {"10.1.2.3/33", "10.1.2.3", false},
      {"10.1.2.3/", "10.1.2.3", false},
      {"0.0.0.0/0", "192.0.2.1", true},
      {"10.0.0.0/8", "vault.example", false},
      {"10.0.0.0/8", "[::ffff:10.1.2.3]", false},
      {"2001:db8::1", "[2001:db8::1]", true},
      {"[2001:db8::1]", "[2001:db8::1]", true},
      {"2001:0DB8:0000:0:0:0:0:1", "[2001:db8::1]", true},
      {"2001:db8::1", "[2001:db8::2]", false},
      {"2001:db8::/32", "[2001:db8:ffff::5]", true},
      {"2001:db8::/32", "[2001:db9::5]", false},
      {"2001:db8::/129", "[2001:db8::5]", false},
      {"2001:db8:0:0:0:0:2:1", "[2001:db8::2:1]", true},
      {"[2001:db8::2::1]", "[2001:db8::2:0:0:1]", false},
      {"::ffff:10.1.2.3", "[::ffff:a01:203]", true},
      {"::ffff:10.1.2.3", "10.1.2.3", false},
      {"1:2:3:4:5:6:7:8", "[1:2:3:4:5:6:7:8]", true},
      {"1:2:3:4:5:6:7::", "[1:2:3:4:5:6:7:0]", true},
      {"[1:2:3:4:5:6:7:8:9]", "[1:2:3:4:5:6:7:8]", false},
      {"[1:2:3:4::5:6:7:8]", "[1:2:3:4:5:6:7:8]", false},
      {"[12345::1]", "[2345::1]", false},
      {"[2001:db8::1:]", "[2001:db8::1]", false},
      {"[:2001:db8::1]", "[2001:db8::1]", false},
      {"[1:2:3:4:5:6:7:1.2.3.4]", "[1:2:3:4:5:6:7:102]", false},
      {"[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]", true},
  };
  const ProxyConfig base{"http://hp:3128", "", ""};
  for (const Case& c : cases) {
    ProxyConfig config = base;
    config.noProxy = c.noProxy;
    UrlParse url = parseUrl(std::string("http://") + c.host + "/v1/x");
    ASSERT_TRUE(url.url) << c.host;
    std::optional<std::string> proxy = proxyFor(config, *url.url);
    EXPECT_EQ(!proxy, c.direct) << c.noProxy << " " << c.host;
  }
}

}  // namespace
}  // namespace vault
