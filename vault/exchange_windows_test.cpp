// The parts of the WinHTTP exchange that need no server: the decoder of compressed replies, the
// words for WinHTTP's errors, the proxy read from its URL, and the TLS settings it refuses. They exist in the
// Windows build only, and so do these tests.
#include "vault/exchange_windows.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vault::winhttp {
namespace {

// `text` compressed with zlib's window bits: 15 + 16 for gzip, 15 for the zlib wrapper.
std::string compressed(const std::string& text, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

constexpr int kGzip = 15 + 16;
constexpr int kZlib = 15;

TEST(WinHttpDecoder, DecodesTheEncodingsItNamesInPiecesOfAnySize) {
  const std::string text = R"({"data":{"k":")" + std::string(100000, 'v') + R"("}})";
  struct Case {
    const char* encoding;
    int windowBits;
  };
  const Case cases[] = {
      {"gzip", kGzip}, {"x-gzip", kGzip}, {"GZip", kGzip}, {"deflate", kZlib}, {"deflate", kGzip}};
  for (const Case& c : cases) {
    const std::string body = compressed(text, c.windowBits);
    for (std::size_t piece : {body.size(), std::size_t{1000}, std::size_t{1}}) {
      std::unique_ptr<Decoder> decoder = Decoder::forEncoding(c.encoding);
      ASSERT_TRUE(decoder) << c.encoding;
      std::string out;
      for (std::size_t at = 0; at < body.size(); at += piece) {
        EXPECT_FALSE(decoder->complete()) << c.encoding << " " << piece;
        ASSERT_EQ(decoder->add(body.data() + at, std::min(piece, body.size() - at), out, 1 << 20),
                  Decoder::Result::Ok)
            << c.encoding << " " << piece;
      }
      EXPECT_TRUE(decoder->complete()) << c.encoding << " " << piece;
      EXPECT_TRUE(out == text) << c.encoding << " " << piece;
    }
  }
  for (const char* unknown : {"br", "zstd", "compress", "gzip, gzip", ""})
    EXPECT_FALSE(Decoder::forEncoding(unknown)) << unknown;
}

// A gzip bomb: 16 MiB of text in 16 KiB on the wire. The decoded text may fill the limit exactly,
// and not a byte more is made.
TEST(WinHttpDecoder, NeverDecodesPastTheLimit) {
  const std::string bomb = compressed(std::string(16 << 20, 'a'), kGzip);
  ASSERT_LT(bomb.size(), 64u << 10);
  struct Case {
    std::size_t limit;
    std::size_t already;  // decoded text already kept
    Decoder::Result result;
  };
  const Case cases[] = {
      {1 << 20, 0, Decoder::Result::TooLarge},
      {(16 << 20) - 1, 0, Decoder::Result::TooLarge},
      {16 << 20, 0, Decoder::Result::Ok},
      {16 << 20, 1, Decoder::Result::TooLarge},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Decoder> decoder = Decoder::forEncoding("gzip");
    std::string out(c.already, 'x');
    EXPECT_EQ(decoder->add(bomb.data(), bomb.size(), out, c.limit), c.result) << c.limit << " " << c.already;
    EXPECT_LE(out.size(), c.limit);
  }
}

TEST(WinHttpDecoder, CorruptOrCutTextIsAnErrorAndWhatFollowsTheEndIsIgnored) {
  const std::string text = "the secret text, long enough to be compressed";
  const std::string body = compressed(text, kGzip);
  std::string out;

  std::string corrupt = body;
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0xff);
  corrupt[13] = static_cast<char>(corrupt[13] ^ 0xff);
  std::unique_ptr<Decoder> decoder = Decoder::forEncoding("gzip");
  EXPECT_EQ(decoder->add(corrupt.data(), corrupt.size(), out, 1 << 20), Decoder::Result::Corrupt);
  EXPECT_NE(decoder->problem(), "");

  std::string notGzip = compressed(text, kZlib);  // the zlib wrapper where gzip is said
  decoder = Decoder::forEncoding("gzip");
  out.clear();
  EXPECT_EQ(decoder->add(notGzip.data(), notGzip.size(), out, 1 << 20), Decoder::Result::Corrupt);

  decoder = Decoder::forEncoding("gzip");
  out.clear();
  EXPECT_EQ(decoder->add(body.data(), body.size() - 4, out, 1 << 20), Decoder::Result::Ok);
  EXPECT_FALSE(decoder->complete());

  decoder = Decoder::forEncoding("gzip");
  out.clear();
  std::string trailed = body + "trailing bytes";
  EXPECT_EQ(decoder->add(trailed.data(), trailed.size(), out, 1 << 20), Decoder::Result::Ok);
  EXPECT_TRUE(decoder->complete());
  EXPECT_EQ(out, text);
}

TEST(WinHttpErrors, CommonFailuresAreWordedAsTheLibcurlBuildWordsThem) {
  const Peer server{"vault.example", "8200", false};
  const Peer proxy{"proxy.example", "3128", true};
  struct Case {
    DWORD code;
    Peer peer;
    DWORD secureFailure;
    std::string text;
    bool retryable;
  };
  const Case cases[] = {
      {ERROR_WINHTTP_CANNOT_CONNECT, server, 0,
       "Failed to connect to vault.example port 8200: Couldn't connect to server", true},
      {ERROR_WINHTTP_CANNOT_CONNECT, proxy, 0,
       "Failed to connect to proxy.example port 3128: Couldn't connect to server", true},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, server, 0, "Could not resolve host: vault.example", false},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, proxy, 0, "Could not resolve proxy: proxy.example", false},
      {ERROR_WINHTTP_CONNECTION_ERROR, server, 0, "the connection with the server was reset or closed", true},
      {WSAECONNRESET, server, 0, "Recv failure: Connection reset by peer", true},
      {ERROR_WINHTTP_SECURE_FAILURE, server, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
       "SSL: the server's certificate is not for vault.example", false},
      {ERROR_WINHTTP_SECURE_FAILURE, server,
       WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
       "SSL certificate problem: the server's certificate is not issued by an authority that the Windows "
       "certificate store trusts",
       false},
      {ERROR_WINHTTP_SECURE_FAILURE, server, 0,
       "SSL: the server's certificate could not be checked, or the secure connection failed", false},
      {12999, server, 0, "WinHTTP error 12999", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorText(c.code, c.peer, c.secureFailure), c.text) << c.code;
    EXPECT_EQ(retryableError(c.code), c.retryable) << c.code;
  }
}

// The proxy's name as WinHTTP takes it (its host as written, and the port), the peer that failures
// name, and the user information decoded into credentials; what cannot be used is refused, and the
// password is never shown.
TEST(WinHttpProxy, IsReadFromItsUrlOrRefusedWithTheReason) {
  struct Case {
    std::optional<std::string> url;
    std::wstring name;
    std::string shown;
    std::string peerHost;
    std::string peerPort;
    std::optional<std::pair<std::wstring, std::wstring>> credentials;
    std::string basic;
  };
  const Case cases[] = {
      {std::nullopt, L"", "", "", "", std::nullopt, ""},
      {"http://proxy.example:3128", L"proxy.example:3128", "http://proxy.example:3128", "proxy.example",
       "3128", std::nullopt, ""},
      {"http://Proxy.Example", L"Proxy.Example:80", "http://Proxy.Example", "proxy.example", "80",
       std::nullopt, ""},
      {"http://[::1]:3128/", L"[::1]:3128", "http://[::1]:3128/", "::1", "3128", std::nullopt, ""},
      {"http://us%65r:p%3Aw%40@proxy:8080", L"proxy:8080", "http://us%65r:***@proxy:8080", "proxy", "8080",
       std::pair<std::wstring, std::wstring>{L"user", L"p:w@"}, "user:p:w@"},
      {"http://user@proxy:1", L"proxy:1", "http://user@proxy:1", "proxy", "1",
       std::pair<std::wstring, std::wstring>{L"user", L""}, "user:"},
  };
  for (const Case& c : cases) {
    std::variant<Proxy, std::string> chosen = proxyFrom(c.url);
    ASSERT_TRUE(std::holds_alternative<Proxy>(chosen)) << c.url.value_or("(none)");
    const Proxy& proxy = std::get<Proxy>(chosen);
    EXPECT_TRUE(proxy.name == c.name) << c.url.value_or("(none)");
    EXPECT_EQ(proxy.shown, c.shown);
    if (c.url) {
      EXPECT_EQ(proxy.peer.host, c.peerHost) << *c.url;
      EXPECT_EQ(proxy.peer.port, c.peerPort) << *c.url;
      EXPECT_TRUE(proxy.peer.proxy) << *c.url;
    }
    EXPECT_TRUE(proxy.credentials == c.credentials) << c.url.value_or("(none)");
    EXPECT_EQ(proxy.basic, c.basic);
  }

  struct Refusal {
    const char* url;
    const char* error;
  };
  const Refusal refusals[] = {
      {"https://u:pw@proxy:443",
       R"(the proxy "https://u:***@proxy:443" is not supported on Windows: only http:// proxies are)"},
      {"http://proxy:bad",
       R"(invalid proxy address: parse "http://proxy:bad": invalid port ":bad" after host)"},
      {"http://u:%ff@proxy",
       R"(the proxy's user name and password in "http://u:***@proxy" are not valid UTF-8)"},
      {"http://\xff:1", R"(invalid proxy address "http://\xff:1")"},
  };
  for (const Refusal& r : refusals) {
    std::variant<Proxy, std::string> chosen = proxyFrom(std::string(r.url));
    ASSERT_TRUE(std::holds_alternative<std::string>(chosen)) << r.url;
    EXPECT_EQ(std::get<std::string>(chosen), r.error);
  }
}

TEST(WinHttpTrust, SettingsThatCannotBeKeptFailNamingTheirVariable) {
  const std::string store =
      " is not supported on Windows: add the certificate authority to the Windows "
      "certificate store";
  struct Case {
    const char* name;
    ClientEnvironment env;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"nothing named", {}, std::nullopt},
      {"VAULT_CACERT", {.caFile = "ca.pem", .trustOnlyNamed = true}, "VAULT_CACERT" + store},
      {"VAULT_CAPATH", {.caDir = "certs", .trustOnlyNamed = true}, "VAULT_CAPATH" + store},
      {"VAULT_CACERT without verifying",
       {.caFile = "ca.pem", .trustOnlyNamed = true, .skipVerify = true},
       std::nullopt},
      // SSL_CERT_FILE and SSL_CERT_DIR are OpenSSL's, and ignored.
      {"SSL_CERT_FILE and SSL_CERT_DIR", {.caFile = "ca.pem", .caDir = "certs"}, std::nullopt},
      {"VAULT_CLIENT_CERT",
       {.clientCert = "c.pem", .clientKey = "k.pem", .skipVerify = true},
       "VAULT_CLIENT_CERT is not supported on Windows: a client certificate cannot be presented there"},
      {"VAULT_TLS_SERVER_NAME",
       {.tlsServerName = "vault.internal"},
       "VAULT_TLS_SERVER_NAME is not supported on Windows: use an address whose host name the server's "
       "certificate is for"},
  };
  for (const Case& c : cases) EXPECT_EQ(unsupportedTlsSetting(c.env), c.refusal) << c.name;
}

}  // namespace
}  // namespace vault::winhttp
