// WinHTTP's error codes in words. The system has texts for them on Windows, but not under Wine,
// and its texts are not those users of the libcurl build know: the common failures are worded
// here alike on both builds ("Could not resolve host", "Failed to connect to ... port ...",
// certificate problems), the rarer ones by their number.
#include <string>
#include <string_view>
#include <utility>

#include "vault/exchange_windows.h"

namespace vault::winhttp {
namespace {

// One row of the table: the code, and how it is worded. `{host}` and `{port}` stand for the peer's
// (the proxy's, when the request went through one).
struct Wording {
  DWORD code;
  const char* text;
  const char* throughProxy;  // when the request went through a proxy; nullptr: as `text`
  bool retryable;            // no whole reply came, and another try may get one
};

constexpr Wording kWordings[] = {
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "Could not resolve host: {host}", "Could not resolve proxy: {host}",
     false},
    {ERROR_WINHTTP_CANNOT_CONNECT, "Failed to connect to {host} port {port}: Couldn't connect to server",
     nullptr, true},
    {ERROR_WINHTTP_CONNECTION_ERROR, "the connection with the server was reset or closed",
     "the connection with the proxy or the server was reset or closed", true},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the server's reply is not valid HTTP, or there was none",
     nullptr, true},
    {ERROR_WINHTTP_RESEND_REQUEST, "the request had to be sent again, and could not be", nullptr, true},
    {ERROR_WINHTTP_TIMEOUT, "the operation timed out", nullptr, false},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "the request was cancelled", nullptr, false},
    // Under Wine a certificate that is not trusted ends here too, without a reason given.
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR,
     "TLS handshake with {host} port {port} failed: the server's certificate is not trusted by the "
     "Windows certificate store, or no TLS version and cipher could be agreed",
     nullptr, false},
    {ERROR_WINHTTP_SECURE_INVALID_CA,
     "SSL certificate problem: the server's certificate is not issued by an authority that the Windows "
     "certificate store trusts",
     nullptr, false},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "SSL: the server's certificate is not for {host}", nullptr, false},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
     "SSL certificate problem: the server's certificate has expired or is not valid yet", nullptr, false},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "SSL certificate problem: the server's certificate is revoked",
     nullptr, false},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
     "SSL certificate problem: whether the server's certificate is revoked could not be checked", nullptr,
     false},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE,
     "SSL certificate problem: the server's certificate is not meant for a server", nullptr, false},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "SSL certificate problem: the server's certificate is not valid",
     nullptr, false},
    {ERROR_WINHTTP_SECURE_FAILURE,
     "SSL: the server's certificate could not be checked, or the secure connection "
     "failed",
     nullptr, false},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED,
     "the server asks for a client certificate, which cannot be presented on Windows", nullptr, false},
    {ERROR_WINHTTP_INVALID_URL, "the URL is not valid for WinHTTP", nullptr, false},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "the URL's scheme is not supported by WinHTTP", nullptr, false},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "the reply's head is too large", nullptr, false},
    {ERROR_WINHTTP_INTERNAL_ERROR, "WinHTTP failed inside (internal error)", nullptr, false},
    // Under Wine the socket's own errors come through as they are.
    {WSAECONNREFUSED, "Failed to connect to {host} port {port}: Connection refused", nullptr, true},
    {WSAECONNRESET, "Recv failure: Connection reset by peer", nullptr, true},
    {WSAECONNABORTED, "the connection with the server was aborted", nullptr, true},
    {WSAETIMEDOUT, "the operation timed out", nullptr, false},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory", nullptr, false},
    {ERROR_OUTOFMEMORY, "not enough memory", nullptr, false},
};

// A certificate check that failed, as the status callback tells it: the first reason found.
struct SecureWording {
  DWORD flag;
  DWORD code;  // the error whose words say it
};

constexpr SecureWording kSecureWordings[] = {
    {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, ERROR_WINHTTP_SECURE_INVALID_CA},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, ERROR_WINHTTP_SECURE_CERT_CN_INVALID},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, ERROR_WINHTTP_SECURE_CERT_REVOKED},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, ERROR_WINHTTP_SECURE_CERT_REV_FAILED},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE},
    {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, ERROR_WINHTTP_SECURE_INVALID_CERT},
    {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, ERROR_WINHTTP_SECURE_CHANNEL_ERROR},
};

const Wording* wordingOf(DWORD code) {
  for (const Wording& wording : kWordings)
    if (wording.code == code) return &wording;
  return nullptr;
}

std::string filledIn(std::string text, const Peer& peer) {
  const std::pair<std::string_view, std::string_view> marks[] = {{"{host}", peer.host},
                                                                 {"{port}", peer.port}};
  for (const auto& [mark, value] : marks)
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  return text;
}

}  // namespace

std::string errorText(DWORD code, const Peer& peer, DWORD secureFailure) {
  // A failed check of the certificate comes as ERROR_WINHTTP_SECURE_FAILURE, its reason in the
  // flags the status callback was given.
  if (code == ERROR_WINHTTP_SECURE_FAILURE)
    for (const SecureWording& secure : kSecureWordings)
      if (secureFailure & secure.flag) return errorText(secure.code, peer, 0);
  const Wording* wording = wordingOf(code);
  if (!wording) return "WinHTTP error " + std::to_string(code);
  return filledIn(peer.proxy && wording->throughProxy ? wording->throughProxy : wording->text, peer);
}

bool retryableError(DWORD code) {
  const Wording* wording = wordingOf(code);
  return wording && wording->retryable;
}

}  // namespace vault::winhttp
