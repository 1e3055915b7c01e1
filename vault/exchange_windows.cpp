// The exchange over WinHTTP, the system's HTTP library on Windows: one request and its reply,
// redirects not followed (see transport.cpp). It keeps the promises of the libcurl exchange: the
// same headers, gzip asked for and decoded, the reply limit and the stall limit, the deadline,
// and no request sent over https unless the server's certificate has been checked as the user
// asked.
#include "vault/exchange_windows.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "cli/quote.h"
#include "platform/win32.h"
#include "vault/base64.h"
#include "vault/exchange.h"
#include "vault/large_body.h"
#include "vault/system_ca.h"
#include "vault/url.h"

namespace vault {
namespace {

using Clock = ExchangeClock;
using winhttp::Api;
using winhttp::Decoder;
using winhttp::Handle;
using winhttp::Peer;
using winhttp::Proxy;

constexpr long long kConnectTimeoutMs = 30'000;
// Bodies go out, and replies come in, in pieces of this size: each piece is a moment at which
// the deadline is checked and from which the stall limit counts again.
constexpr std::size_t kPieceSize = 256 * 1024;
// WinHTTP asks for the request to be sent again after some failures of a reused connection and
// after proxy authentication; more often than this is a loop.
constexpr int kMaxSends = 3;

// ASCII text for WinHTTP, which takes UTF-16.
std::wstring asciiText(std::string_view text) {
  return std::wstring(text.begin(), text.end());
}

// The request target: the path and query, escaped for the wire, and "/" for an empty path.
std::wstring requestTarget(const Url& url) {
  Url target = url;
  target.scheme.clear();
  target.hasAuthority = false;
  std::string text = target.wireForm();
  if (text.empty() || text.front() != '/') text.insert(0, "/");
  // The query is as the user wrote it; bytes that cannot stand in a request line are escaped.
  return asciiText(percentEscaped(text, EscapeSet::RequestLine));
}

// One request as it goes: the request, its handle, and what it came to.
struct Call {
  const Api& api;
  const ExchangeRequest& request;
  Peer peer;
  HINTERNET handle = nullptr;
  ExchangeResult result{};
  // What the status callback said of a failed certificate check.
  DWORD secureFailure = 0;
  // When bytes last went out or came in: a time limit that runs out long after it is the stall
  // limit's. (Wine's WinHTTP already waits for the reply's head inside WinHttpSendRequest, so
  // the time of one call says little.)
  Clock::time_point lastNews = Clock::now();

  void news() { lastNews = Clock::now(); }

  // Sets the time that the next call of the library may wait: the stall limit for sending and
  // receiving, 30 seconds for finding and connecting to the server, none past the deadline.
  void limitWaits() {
    long long stall = std::chrono::duration_cast<std::chrono::milliseconds>(request.stallLimit).count();
    long long connect = kConnectTimeoutMs;
    if (request.deadline) {
      long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*request.deadline - Clock::now()).count();
      left = std::max<long long>(1, left);
      stall = std::min(stall, left);
      connect = std::min(connect, left);
    }
    api.setTimeouts(handle, static_cast<int>(connect), static_cast<int>(connect), static_cast<int>(stall),
                    static_cast<int>(stall));
    DWORD response = static_cast<DWORD>(stall);
    api.setOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
  }

  bool pastDeadline(std::chrono::milliseconds margin = std::chrono::milliseconds(0)) const {
    return request.deadline && Clock::now() + margin >= *request.deadline;
  }

  ExchangeResult failed(ExchangeFailure failure, std::string cause = "", bool retryable = false) {
    result.failure = failure;
    result.cause = std::move(cause);
    result.retryable = retryable;
    return std::move(result);
  }

  // The failure of a call of the library, by the code it left. A time limit that ran out is the
  // deadline's when that has come, the stall limit's when nothing moved for that long, and
  // otherwise the connection's.
  ExchangeResult failedWith(DWORD code) {
    // Under Wine a time limit that ran out while receiving comes as the socket's own error.
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
      if (pastDeadline(std::chrono::milliseconds(100)))
        return failed(ExchangeFailure::TimedOut, winhttp::errorText(code, peer, 0));
      if (Clock::now() - lastNews + std::chrono::milliseconds(100) >= request.stallLimit)
        return failed(ExchangeFailure::Stalled);
      return failed(ExchangeFailure::TimedOut,
                    "Failed to connect to " + peer.host + " port " + peer.port + ": Timeout was reached");
    }
    return failed(ExchangeFailure::Transport, winhttp::errorText(code, peer, secureFailure),
                  winhttp::retryableError(code));
  }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && information && length >= sizeof(DWORD))
    reinterpret_cast<Call*>(context)->secureFailure = *static_cast<const DWORD*>(information);
}

// A header of the reply, as text; nothing when it is absent.
std::optional<std::string> replyHeader(const Call& call, DWORD which) {
  DWORD size = 0;
  call.api.queryHeaders(call.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!call.api.queryHeaders(call.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return platform::fromWide(text);
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? "" : text.substr(start);
}

// The request's headers for WinHTTP: ours, the gzip we can decode, and the user information of
// the address and of the proxy as Basic credentials, as libcurl sends them. WinHTTP takes them in
// UTF-16 and sends them in the program's code page, UTF-8: a value that is not UTF-8 cannot go
// out as it is, and is refused (nothing when it is).
std::optional<std::wstring> requestHeaders(const ExchangeRequest& request, const Proxy& proxy,
                                           std::string& refused) {
  std::wstring text;
  for (const auto& [name, value] : request.headers) {
    std::optional<std::wstring> wideName = platform::toWide(name), wideValue = platform::toWide(value);
    if (!wideName || !wideValue) {
      refused = name;
      return std::nullopt;
    }
    text += *wideName + L": " + *wideValue + L"\r\n";
  }
  text += L"Accept-Encoding: gzip\r\n";
  const Url& url = request.url;
  if (url.hasUserinfo) {
    std::string credentials = percentDecoded(url.user) + ":" + percentDecoded(url.password.value_or(""));
    text += L"Authorization: Basic " + asciiText(encodeBase64(credentials)) + L"\r\n";
  }
  // A plain http request goes to the proxy itself, which drops the header before passing the
  // request on; it goes with the first request, so that the proxy does not ask for credentials
  // after the body has gone (WinHTTP could not send it again). An https request goes through a
  // tunnel, where the header would reach the server: there WinHTTP answers the proxy itself.
  if (!proxy.basic.empty() && url.scheme == "http")
    text += L"Proxy-Authorization: Basic " + asciiText(encodeBase64(proxy.basic)) + L"\r\n";
  return text;
}

// Sends the request line, the headers and the body.
std::optional<ExchangeResult> sendRequest(Call& call, const std::wstring& headers) {
  const ExchangeRequest& request = call.request;
  const Api& a = call.api;
  std::size_t total = request.body         ? request.body->size()
                      : request.bodySource ? request.bodySource->size()
                                           : 0;
  if (total > MAXDWORD)
    return call.failed(ExchangeFailure::Transport,
                       "the request body is larger than WinHTTP can send (4 GiB)");
  if (request.bodySource) request.bodySource->rewind();
  call.limitWaits();
  call.news();
  if (!a.sendRequest(call.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                     WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(total),
                     reinterpret_cast<DWORD_PTR>(&call)))
    return call.failedWith(GetLastError());
  std::vector<char> piece;
  for (std::size_t sent = 0; sent < total;) {
    const char* data = nullptr;
    std::size_t size = std::min(kPieceSize, total - sent);
    if (request.body) {
      data = request.body->data() + sent;
    } else {
      try {
        piece.resize(kPieceSize);
        size = request.bodySource->read(piece.data(), size);
      } catch (const std::exception&) {
        return call.failed(ExchangeFailure::BodyOutOfMemory);
      }
      if (size == 0)
        return call.failed(ExchangeFailure::Transport, "the request body ended before its Content-Length");
      data = piece.data();
    }
    if (call.pastDeadline()) return call.failedWith(ERROR_WINHTTP_TIMEOUT);
    call.limitWaits();
    DWORD written = 0;
    if (!a.writeData(call.handle, data, static_cast<DWORD>(size), &written))
      return call.failedWith(GetLastError());
    call.news();
    sent += written;
  }
  return std::nullopt;
}

// Reads the reply's body, decoding it, within the reply limit.
std::optional<ExchangeResult> receiveBody(Call& call, bool chunked, const std::string& encoding) {
  const Api& a = call.api;
  ExchangeResult& result = call.result;
  std::size_t limit = call.request.replyLimit;
  std::unique_ptr<Decoder> decoder;
  if (result.encoded && !(decoder = Decoder::forEncoding(encoding)))
    return call.failed(ExchangeFailure::Transport,
                       "the reply's Content-Encoding " + cli::quote(encoding) + " is not supported");
  std::vector<char> piece(kPieceSize);
  unsigned long long received = 0;
  for (;;) {
    if (call.pastDeadline()) return call.failedWith(ERROR_WINHTTP_TIMEOUT);
    call.limitWaits();
    DWORD available = 0;
    if (!a.queryDataAvailable(call.handle, &available)) return call.failedWith(GetLastError());
    if (available == 0) break;
    DWORD got = 0;
    if (!a.readData(call.handle, piece.data(), std::min<DWORD>(available, kPieceSize), &got))
      return call.failedWith(GetLastError());
    if (got == 0) break;
    call.news();
    received += got;
    try {
      if (decoder) {
        switch (decoder->add(piece.data(), got, result.body, limit)) {
          case Decoder::Result::Ok:
            break;
          case Decoder::Result::TooLarge:
            return call.failed(ExchangeFailure::TooLarge);
          case Decoder::Result::Corrupt:
            return call.failed(ExchangeFailure::Transport,
                               "the reply's " + encoding + " text cannot be decoded: " + decoder->problem());
        }
      } else {
        if (got > limit - std::min(limit, result.body.size())) return call.failed(ExchangeFailure::TooLarge);
        result.body.append(piece.data(), got);
      }
    } catch (const std::exception&) {
      return call.failed(ExchangeFailure::OutOfMemory);
    }
  }
  // A reply cut short of its length ended with the connection: the server went away.
  if (result.declaredLength && !chunked && received < *result.declaredLength && result.status != 204 &&
      result.status != 304)
    return call.failed(ExchangeFailure::Transport,
                       "transfer closed with " + std::to_string(*result.declaredLength - received) +
                           " bytes remaining to read",
                       true);
  if (decoder && received > 0 && !decoder->complete())
    return call.failed(ExchangeFailure::Transport, "the reply's " + encoding + " text ends before its end",
                       true);
  return std::nullopt;
}

}  // namespace

// Why a setting of the user's cannot be kept for an https request on Windows, or nothing.
//
// WinHTTP checks a server's certificate against the Windows certificate store, and offers no
// other place to trust, nor a moment between the handshake and the sending of the request at
// which a check of our own could still stop the token from going out (under Wine the request has
// already gone by the time the certificate can be seen). So VAULT_CACERT and VAULT_CAPATH, which
// ask to trust only what they name, cannot be kept: the request fails rather than trust more than
// the user allowed. Under VAULT_SKIP_VERIFY nothing is checked, and they have nothing to narrow.
//
// SSL_CERT_FILE and SSL_CERT_DIR are ignored instead: they are OpenSSL's variables, read by every
// program built on OpenSSL, not by Windows programs, and tool kits (Git for Windows, Conda, ...)
// set them for every process they start. Failing on them would make secrex unusable over https
// wherever one of those sets them, for a setting meant for other programs; WinHTTP trusts what
// Windows trusts, as every Windows program does.
//
// A client certificate would have to be given as a certificate with its private key in the
// Windows store, and the server name to check instead of the address's host cannot be set apart
// from the host WinHTTP connects to.
std::optional<std::string> winhttp::unsupportedTlsSetting(const ClientEnvironment& env) {
  if (env.trustOnlyNamed && !env.skipVerify)
    return std::string(env.caFile.empty() ? "VAULT_CAPATH" : "VAULT_CACERT") +
           " is not supported on Windows: add the certificate authority to the Windows certificate store";
  if (!env.clientCert.empty())
    return std::string(
        "VAULT_CLIENT_CERT is not supported on Windows: a client certificate cannot be presented there");
  if (!env.tlsServerName.empty())
    return std::string(
        "VAULT_TLS_SERVER_NAME is not supported on Windows: use an address whose host name the server's "
        "certificate is for");
  return std::nullopt;
}

const std::string& exchangeStartError() {
  return winhttp::library().startError;
}

// Windows keeps its roots in its certificate store, which WinHTTP reads.
std::string systemCertificateDirectory() {
  return "";
}

ExchangeResult exchange(const ExchangeRequest& request) {
  winhttp::Library& library = winhttp::library();
  const Api& a = library.api;
  const Url& url = request.url;
  bool https = url.scheme == "https";
  Call call{.api = a, .request = request, .peer = {url.hostname(), url.effectivePort(), false}};
  if (https)
    if (std::optional<std::string> refusal = winhttp::unsupportedTlsSetting(request.env))
      return call.failed(ExchangeFailure::Transport, *refusal);
  std::variant<Proxy, std::string> chosen = winhttp::proxyFrom(request.proxy);
  if (auto* error = std::get_if<std::string>(&chosen)) return call.failed(ExchangeFailure::Transport, *error);
  const Proxy& proxy = std::get<Proxy>(chosen);
  // The tunnel of an https request is asked for by WinHTTP, which must then answer the proxy's
  // demand for credentials; Wine's does not (it goes on to the handshake as if the tunnel were
  // open), and no other way keeps the credentials from the server at the end of the tunnel.
  if (https && proxy.credentials)
    return call.failed(ExchangeFailure::Transport,
                       "the user name and password in the proxy address " + cli::quote(proxy.shown) +
                           " cannot be used for https on Windows: use a proxy that needs none");
  if (!proxy.name.empty()) call.peer = proxy.peer;

  HINTERNET session = winhttp::session(library, proxy.name);
  if (!session) return call.failedWith(GetLastError());
  // An IPv6 address goes in its brackets, which WinHTTP keeps in the Host header.
  std::string hostname = url.hostname();
  if (hostname.find(':') != std::string::npos) hostname = "[" + hostname + "]";
  std::optional<std::wstring> host = platform::toWide(hostname);
  if (!host) return call.failed(ExchangeFailure::Transport, "the host name is not valid UTF-8");
  std::string portText = url.effectivePort();
  unsigned long port = portText.size() <= 5 ? std::strtoul(portText.c_str(), nullptr, 10) : 65536;
  if (port > 65535)
    return call.failed(ExchangeFailure::Transport, "URL using bad/illegal format or missing URL");
  // Port 0 means the scheme's default one to WinHTTP; to libcurl, as here, a port nothing listens on.
  if (port == 0)
    return call.failed(ExchangeFailure::Transport,
                       winhttp::errorText(ERROR_WINHTTP_CANNOT_CONNECT, {url.hostname(), "0", false}, 0));
  Handle connection(a, a.connect(session, host->c_str(), static_cast<INTERNET_PORT>(port), 0));
  if (!connection) return call.failedWith(GetLastError());
  std::wstring method = asciiText(request.method);
  Handle handle(a, a.openRequest(connection.get(), method.c_str(), requestTarget(url).c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                     (https ? WINHTTP_FLAG_SECURE : 0)));
  if (!handle) return call.failedWith(GetLastError());
  call.handle = handle.get();

  // Nothing of the library's own: no cookies, no redirects, no Windows credentials sent to a
  // server that asks for them.
  DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  a.setOption(call.handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD autologon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  a.setOption(call.handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &autologon, sizeof autologon);
  if (https && request.env.skipVerify) {
    DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                   SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    a.setOption(call.handle, WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
  }
  a.setStatusCallback(call.handle, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  std::string refused;
  std::optional<std::wstring> headers = requestHeaders(request, proxy, refused);
  if (!headers)
    return call.failed(ExchangeFailure::Transport, "invalid header field value for " + cli::quote(refused));
  bool answeredProxy = false;
  DWORD status = 0;
  for (int sends = 1;; ++sends) {
    if (std::optional<ExchangeResult> failure = sendRequest(call, *headers)) return std::move(*failure);
    call.limitWaits();
    if (!a.receiveResponse(call.handle, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_WINHTTP_RESEND_REQUEST && sends < kMaxSends) continue;
      return call.failedWith(code);
    }
    DWORD size = sizeof status;
    if (!a.queryHeaders(call.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return call.failedWith(GetLastError());
    if (status == 407 && !answeredProxy && sends < kMaxSends && winhttp::answerProxy(a, call.handle, proxy)) {
      answeredProxy = true;
      continue;
    }
    break;
  }

  ExchangeResult& result = call.result;
  result.status = static_cast<int>(status);
  result.location = replyHeader(call, WINHTTP_QUERY_LOCATION);
  if (std::optional<std::string> length = replyHeader(call, WINHTTP_QUERY_CONTENT_LENGTH)) {
    // Digits only; a number past the largest one reads as the largest.
    std::string digits = trimmed(*length);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
      unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
      if (value > 0) result.declaredLength = value;
    }
  }
  std::string encoding = trimmed(replyHeader(call, WINHTTP_QUERY_CONTENT_ENCODING).value_or(""));
  result.encoded = !encoding.empty() && lowerCase(encoding) != "identity";
  std::string transfer = lowerCase(replyHeader(call, WINHTTP_QUERY_TRANSFER_ENCODING).value_or(""));
  bool chunked = transfer.find("chunked") != std::string::npos;

  // The length the head gives is the server's word, trusted no further than the limit: a reply
  // said to be larger is refused at once (unless it is compressed: then the decoded text is
  // measured as it comes), and no more than the limit is ever set aside for one.
  if (result.declaredLength) {
    if (!result.encoded && *result.declaredLength > request.replyLimit)
      return call.failed(ExchangeFailure::TooLarge);
    reserveLarge(result.body, static_cast<std::size_t>(
                                  std::min<unsigned long long>(*result.declaredLength, request.replyLimit)));
  }
  if (std::optional<ExchangeResult> failure = receiveBody(call, chunked, encoding))
    return std::move(*failure);
  return std::move(call.result);
}

}  // namespace vault
