// The parts of the WinHTTP exchange (exchange_windows.cpp): the library, loaded at the first
// request, with one session per proxy; the words for its error codes; the proxy of a request; the
// TLS settings it cannot keep; and the decoder of compressed replies, which WinHTTP does not
// decode everywhere (Wine refuses to).
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vault/clientenv.h"

namespace vault::winhttp {

// The WinHTTP entry points we use, resolved from winhttp.dll at run time.
struct Api {
  decltype(&::WinHttpOpen) open;
  decltype(&::WinHttpConnect) connect;
  decltype(&::WinHttpOpenRequest) openRequest;
  decltype(&::WinHttpSetOption) setOption;
  decltype(&::WinHttpSetTimeouts) setTimeouts;
  decltype(&::WinHttpSetStatusCallback) setStatusCallback;
  decltype(&::WinHttpSetCredentials) setCredentials;
  decltype(&::WinHttpQueryAuthSchemes) queryAuthSchemes;
  decltype(&::WinHttpSendRequest) sendRequest;
  decltype(&::WinHttpWriteData) writeData;
  decltype(&::WinHttpReceiveResponse) receiveResponse;
  decltype(&::WinHttpQueryHeaders) queryHeaders;
  decltype(&::WinHttpQueryDataAvailable) queryDataAvailable;
  decltype(&::WinHttpReadData) readData;
  decltype(&::WinHttpCloseHandle) closeHandle;
};

// A handle that is closed when it goes.
class Handle {
 public:
  Handle() = default;
  Handle(const Api& api, HINTERNET handle) : api_(&api), handle_(handle) {}
  Handle(Handle&& other) noexcept : api_(other.api_), handle_(other.handle_) { other.handle_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept;
  ~Handle();
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const Api* api_ = nullptr;
  HINTERNET handle_ = nullptr;
};

// The library and the sessions of the process. A session holds its connections between requests,
// so that the requests of one run share one; and it holds the proxy, which Wine's WinHTTP takes
// only from the session (a proxy set on a request is ignored there), so there is one session per
// proxy.
struct Library {
  Api api{};
  std::string startError;                   // when the library could not be loaded: why, as the user sees it
  std::map<std::wstring, Handle> sessions;  // by the proxy's "host:port", "" for none
};

// Loads the library at the first call; later calls get the same.
Library& library();

// The session for a proxy ("host:port", empty for a direct connection), opened at its first use.
// Nothing when it cannot be opened; then GetLastError() says why.
HINTERNET session(Library& library, const std::wstring& proxy);

// Where a request went, for the words of its failure.
struct Peer {
  std::string host;  // the server's, or the proxy's when it goes through one
  std::string port;
  bool proxy = false;
};

// The proxy of a request, as WinHTTP takes it.
struct Proxy {
  std::wstring name;  // "host:port"; empty: no proxy
  std::string shown;  // its URL, the password masked
  Peer peer;
  std::optional<std::pair<std::wstring, std::wstring>> credentials;  // user, password
  std::string basic;  // "user:password", for a Proxy-Authorization header of the Basic scheme
};

// The proxy for WinHTTP from its URL (none: a direct connection), or why it cannot be used.
std::variant<Proxy, std::string> proxyFrom(const std::optional<std::string>& url);

// Answers a proxy's demand for credentials (a 407 to `request`) with those of the proxy's URL,
// once, when it asks for another scheme than the Basic one they were sent in (Basic credentials
// refused are wrong); false when it does not.
bool answerProxy(const Api& api, HINTERNET request, const Proxy& proxy);

// A WinHTTP (or system) error code in words close to those the libcurl build uses, so that users
// of either build recognise a failure; "WinHTTP error N" for the rarer ones. `secureFailure` is
// what WinHTTP reported of a failed certificate check, when it did (WINHTTP_CALLBACK_STATUS_FLAG_*).
std::string errorText(DWORD code, const Peer& peer, DWORD secureFailure);

// Whether another try may get a reply: the connection was refused or cut before a whole reply came.
bool retryableError(DWORD code);

// Why a TLS setting of the user's cannot be kept by WinHTTP, naming its variable; nothing when
// all of them can. Asked before every https request, which fails when they cannot.
std::optional<std::string> unsupportedTlsSetting(const ClientEnvironment& env);

// Decodes a compressed reply body as it arrives, never making more of it than a limit allows.
class Decoder {
 public:
  // For a Content-Encoding of gzip (or x-gzip) or deflate; nothing for any other.
  static std::unique_ptr<Decoder> forEncoding(std::string_view encoding);
  virtual ~Decoder() = default;

  enum class Result { Ok, TooLarge, Corrupt };
  // Decodes the next bytes of the body onto the end of `out`, which may grow to `limit` bytes.
  virtual Result add(const char* data, std::size_t size, std::string& out, std::size_t limit) = 0;
  // Whether the compressed text ended where it should (a cut-off text is an error).
  virtual bool complete() const = 0;
  // What was wrong, for Corrupt.
  virtual std::string problem() const = 0;
};

}  // namespace vault::winhttp
