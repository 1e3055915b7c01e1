#include "vault/transport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

#include "cli/quote.h"
#include "vault/clientenv.h"
#include "vault/curl_library.h"
#include "vault/large_body.h"
#include "vault/proxy.h"
#include "vault/redirect.h"
#include "vault/url.h"

namespace vault {
namespace {

constexpr int kMaxRequests = 10;
constexpr long kConnectTimeoutMs = 30'000;
// A reply is refused once it grows past this, after decoding: a compressed reply can decode to a
// thousand times its size on the wire, and a server can send a reply that never ends. Both must
// end in an error before memory runs out.
constexpr std::size_t kReplyLimit = std::size_t{1} << 30;
// A request that has seen nothing come in (nor go out) for this long is given up. There is no
// limit on the whole request (unless VAULT_CLIENT_TIMEOUT sets one), since a large secret may
// take long to arrive; a server that has stopped answering is another matter.
constexpr std::chrono::seconds kStallLimit{60};

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// What every request of the process uses: the library and its one handle, and the settings read
// once, after the .env file has been applied.
struct Session {
  CurlLibrary& library = curlLibrary();
  const Curl& curl = library.curl;
  CURL* handle = library.handle;
  const std::string& loadError = library.loadError;
  const std::string& userAgent = library.userAgent;
  ProxyConfig proxies;
  const ClientEnvironment& env = clientEnvironment();
  std::size_t replyLimit = kReplyLimit;
  std::chrono::seconds stallLimit = kStallLimit;
};

// A whole positive number from a variable, if it holds one.
std::optional<unsigned long long> positiveNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end || errno || value == 0 || !std::isdigit(static_cast<unsigned char>(*text))) return std::nullopt;
  return value;
}

// For the tests only, not for users: SECREX_TEST_REPLY_LIMIT (bytes) and
// SECREX_TEST_STALL_SECONDS lower the reply limit and the time without news, so that the tests
// can show both at work in moments and with little memory. Larger values than the usual ones are
// ignored.
void applyTestLimits(Session& s) {
  if (auto bytes = positiveNumber("SECREX_TEST_REPLY_LIMIT"); bytes && *bytes < s.replyLimit)
    s.replyLimit = static_cast<std::size_t>(*bytes);
  if (auto seconds = positiveNumber("SECREX_TEST_STALL_SECONDS");
      seconds && *seconds < static_cast<unsigned long long>(s.stallLimit.count()))
    s.stallLimit = std::chrono::seconds(*seconds);
}

Session& session() {
  static Session s = [] {
    Session out;
    out.proxies = proxyConfigFromEnvironment();
    applyTestLimits(out);
    return out;
  }();
  return s;
}

std::string methodWord(const std::string& method) {
  std::string out = method;
  for (std::size_t i = 1; i < out.size(); ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

std::string failure(const std::string& method, const std::string& url, const std::string& cause) {
  return methodWord(method) + " " + cli::quote(url) + ": " + cause;
}

// Header values may not hold line breaks or other control characters: a token holding them
// would otherwise add headers of its own to the request.
bool validHeaderValue(std::string_view value) {
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

// "1 GiB", "64 KiB", "1000 bytes".
std::string sizeText(std::size_t bytes) {
  const char* units[] = {"GiB", "MiB", "KiB"};
  for (int i = 0; i < 3; ++i) {
    std::size_t unit = std::size_t{1} << (10 * (3 - i));
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + units[i];
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// One request and its reply as the library's callbacks see them.
struct Exchange {
  std::string body;
  std::optional<std::string> location;

  // The reply's limit, and what its head said about its size.
  std::size_t replyLimit = kReplyLimit;
  std::optional<unsigned long long> declaredLength;  // Content-Length
  bool encoded = false;                              // Content-Encoding other than identity
  bool tooLarge = false;                             // refused for its size
  bool outOfMemory = false;                          // could not be kept

  // The time without news: when bytes last came in or went out.
  std::chrono::seconds stallLimit = kStallLimit;
  Clock::time_point lastNews = Clock::now();
  curl_off_t received = 0, sent = 0;
  bool stalled = false;  // given up for it

  void news() { lastNews = Clock::now(); }
};

// The request body, when it is made as it is sent.
struct Upload {
  BodySource* source = nullptr;
  bool outOfMemory = false;  // it could not be made
};

size_t onUpload(char* into, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  // No exception may pass through the library.
  try {
    return upload->source->read(into, size * count);
  } catch (const std::exception&) {
    upload->outOfMemory = true;
    return CURL_READFUNC_ABORT;
  }
}

// The library asks for the start again when it sends the body once more on a new connection.
int onUploadSeek(void* user, curl_off_t offset, int origin) {
  auto* upload = static_cast<Upload*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  upload->source->rewind();
  return CURL_SEEKFUNC_OK;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t length = size * count;
  exchange->news();
  // Any other return than `length` ends the transfer.
  if (length > exchange->replyLimit - exchange->body.size()) {
    exchange->tooLarge = true;
    return 0;
  }
  // No exception may pass through the library.
  try {
    exchange->body.append(data, length);
  } catch (const std::exception&) {
    exchange->outOfMemory = true;
    return 0;
  }
  return length;
}

// Called by the library about once a second, and whenever bytes move.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* exchange = static_cast<Exchange*>(user);
  if (received != exchange->received || sent != exchange->sent) {
    exchange->received = received;
    exchange->sent = sent;
    exchange->news();
    return 0;
  }
  if (Clock::now() - exchange->lastNews < exchange->stallLimit) return 0;
  exchange->stalled = true;
  return 1;  // ends the transfer
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  exchange->news();
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim one or a proxy's CONNECT answer): forget the last one.
    exchange->location.reset();
    exchange->body.clear();
    exchange->declaredLength.reset();
    exchange->encoded = false;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    // The end of the head. The length it gives is the server's word, and is trusted no further
    // than the limit: a reply said to be larger is refused at once (unless it is compressed: then
    // the length is that of the compressed text, and the decoded text is measured as it comes),
    // and no more than the limit is ever set aside for one.
    if (!exchange->declaredLength) return line.size();
    if (!exchange->encoded && *exchange->declaredLength > exchange->replyLimit) {
      exchange->tooLarge = true;
      return 0;
    }
    reserveLarge(exchange->body, static_cast<std::size_t>(std::min<unsigned long long>(
                                     *exchange->declaredLength, exchange->replyLimit)));
    return line.size();
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  if (name == "location") {
    exchange->location = std::string(value);
  } else if (name == "content-length") {
    // Digits only; a number past the largest one reads as the largest.
    std::string digits(value);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
      unsigned long long length = std::strtoull(digits.c_str(), nullptr, 10);
      if (length > 0) exchange->declaredLength = length;
    }
  } else if (name == "content-encoding") {
    exchange->encoded = !value.empty() && strcasecmp(std::string(value).c_str(), "identity") != 0;
  }
  return line.size();
}

struct HeaderList {
  const Curl& curl;
  curl_slist* list = nullptr;
  ~HeaderList() {
    if (list) curl.slist_free_all(list);
  }
  void add(const std::string& line) { list = curl.slist_append(list, line.c_str()); }
};

// The TLS settings of the Vault variables (and SSL_CERT_FILE / SSL_CERT_DIR).
void setTrust(const Curl& c, CURL* h, const ClientEnvironment& env) {
  const char* none = nullptr;
  if (env.trustOnlyNamed) {
    c.easy_setopt(h, CURLOPT_CAINFO, env.caFile.empty() ? none : env.caFile.c_str());
    c.easy_setopt(h, CURLOPT_CAPATH, env.caDir.empty() ? none : env.caDir.c_str());
  } else {
    if (!env.caFile.empty()) c.easy_setopt(h, CURLOPT_CAINFO, env.caFile.c_str());
    if (!env.caDir.empty()) {
      if (env.caFile.empty()) c.easy_setopt(h, CURLOPT_CAINFO, none);
      c.easy_setopt(h, CURLOPT_CAPATH, env.caDir.c_str());
    } else if (env.caFile.empty() && !env.systemCaDir.empty()) {
      c.easy_setopt(h, CURLOPT_CAINFO, none);
      c.easy_setopt(h, CURLOPT_CAPATH, env.systemCaDir.c_str());
    }
  }
  if (!env.clientCert.empty()) {
    c.easy_setopt(h, CURLOPT_SSLCERT, env.clientCert.c_str());
    c.easy_setopt(h, CURLOPT_SSLKEY, env.clientKey.c_str());
  }
  if (env.skipVerify) {
    c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
}

long millisecondsLeft(const Deadline& deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return std::max<long>(1, static_cast<long>(left));
}

// One request and its answer, without following redirects.
CURLcode perform(Session& s, const std::string& method, const Url& url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string* body,
                 BodySource* bodySource, const Deadline& deadline, Exchange& exchange, long& status,
                 std::string& cause) {
  const Curl& c = s.curl;
  CURL* h = s.handle;
  c.easy_reset(h);
  char errorText[CURL_ERROR_SIZE] = {};
  std::string wire = url.wireForm();
  std::optional<std::string> proxy = proxyFor(s.proxies, url);
  HeaderList list{c};
  for (const auto& [name, value] : headers) list.add(value.empty() ? name + ";" : name + ": " + value);
  list.add("Accept:");  // only the headers we name go out
  list.add("Expect:");  // send bodies at once, without waiting for a 100 answer

  // Another name to check the server's certificate against (and to send in the handshake): the
  // request goes to that name, connected to the address's host, with the address's Host header.
  HeaderList connectTo{c};
  const std::string& serverName = s.env.tlsServerName;
  if (!serverName.empty() && url.scheme == "https") {
    Url named = url;
    named.host = serverName;
    wire = named.wireForm();
    std::string port = url.effectivePort();
    connectTo.add(serverName + ":" + port + ":" + url.host + ":" + port);
    list.add("Host: " + url.host + (url.port.empty() ? "" : ":" + url.port));
    c.easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.list);
  }

  long connectMs = deadline ? std::min(kConnectTimeoutMs, millisecondsLeft(deadline)) : kConnectTimeoutMs;
  c.easy_setopt(h, CURLOPT_URL, wire.c_str());
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  c.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  if (deadline) c.easy_setopt(h, CURLOPT_TIMEOUT_MS, millisecondsLeft(deadline));
  c.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  c.easy_setopt(h, CURLOPT_USERAGENT, s.userAgent.c_str());
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  setTrust(c, h, s.env);
  Upload upload{bodySource};
  if (method == "POST" && bodySource) {
    bodySource->rewind();
    c.easy_setopt(h, CURLOPT_POST, 1L);
    c.easy_setopt(h, CURLOPT_READFUNCTION, onUpload);
    c.easy_setopt(h, CURLOPT_READDATA, &upload);
    c.easy_setopt(h, CURLOPT_SEEKFUNCTION, onUploadSeek);
    c.easy_setopt(h, CURLOPT_SEEKDATA, &upload);
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySource->size()));
  } else if (method == "POST") {
    c.easy_setopt(h, CURLOPT_POST, 1L);
    c.easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
  } else {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (method != "GET") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  exchange.replyLimit = s.replyLimit;
  exchange.stallLimit = s.stallLimit;
  exchange.news();
  CURLcode code = c.easy_perform(h);
  if (code != CURLE_OK) {
    if (exchange.tooLarge) {
      cause = "the reply is larger than " + sizeText(exchange.replyLimit);
      if (exchange.declaredLength && !exchange.encoded && *exchange.declaredLength > exchange.replyLimit)
        cause += " (Content-Length " + std::to_string(*exchange.declaredLength) + ")";
    } else if (exchange.outOfMemory) {
      cause = "not enough memory for the reply after " + std::to_string(exchange.body.size()) + " bytes";
    } else if (upload.outOfMemory) {
      cause = "not enough memory for the request body";
    } else if (exchange.stalled) {
      long seconds = static_cast<long>(exchange.stallLimit.count());
      cause =
          "the server sent nothing for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    } else {
      cause = errorText[0] ? errorText : c.easy_strerror(code);
    }
    return code;
  }
  status = 0;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return code;
}

// Worth another try when VAULT_MAX_RETRIES allows: the connection was refused or cut before a
// whole reply came, or the server said it could not answer now.
bool retryable(CURLcode code, long status) {
  switch (code) {
    case CURLE_OK:
      return status == 412 || status == 429 || (status >= 500 && status <= 599);
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

// Waits before the retry after `attempt` failed tries: 0.2 s, 0.4 s, 0.8 s, ... up to 3.2 s. False
// when the time-out would pass first, which ends the retries.
bool pauseBeforeRetry(int attempt, const Deadline& deadline) {
  auto pause = std::chrono::milliseconds(200) * (1 << std::min(attempt, 4));
  if (deadline && Clock::now() + pause >= *deadline) return false;
  std::this_thread::sleep_for(pause);
  return true;
}

}  // namespace

HttpResult send(const HttpRequest& request) {
  UrlParse parsed = parseUrl(request.url);
  if (!parsed.url) return {std::nullopt, parsed.error};
  Url first = *parsed.url;
  if (first.scheme != "http" && first.scheme != "https")
    return {std::nullopt, failure(request.method, first.redacted(),
                                  "unsupported protocol scheme " + cli::quote(first.scheme))};
  if (first.host.empty())
    return {std::nullopt, failure(request.method, first.redacted(), "http: no Host in request URL")};
  for (const auto& [name, value] : request.headers)
    if (!validHeaderValue(value))
      return {std::nullopt, failure(request.method, first.redacted(),
                                    "invalid header field value for " + cli::quote(name))};

  Session& s = session();
  if (!s.handle) return {std::nullopt, failure(request.method, first.redacted(), s.loadError)};
  if (!s.env.error.empty()) return {std::nullopt, s.env.error};
  Deadline deadline;
  if (s.env.timeout) deadline = Clock::now() + *s.env.timeout;

  Url current = first;
  const std::string& method = request.method;
  const std::string* body = request.body;
  BodySource* bodySource = request.bodySource;
  std::vector<std::pair<std::string, std::string>> headers = request.headers;
  for (int sent = 1;; ++sent) {
    Exchange exchange;
    long status = 0;
    std::string cause;
    CURLcode code;
    for (int attempt = 0;; ++attempt) {
      exchange = Exchange{};
      code = perform(s, method, current, headers, body, bodySource, deadline, exchange, status, cause);
      if (!retryable(code, status) || attempt >= s.env.maxRetries || !pauseBeforeRetry(attempt, deadline))
        break;
    }
    // The library's own limit may fire a moment early (it counts in whole milliseconds).
    if (code == CURLE_OPERATION_TIMEDOUT && deadline &&
        Clock::now() + std::chrono::milliseconds(100) >= *deadline)
      cause = "no complete reply within VAULT_CLIENT_TIMEOUT=" + s.env.timeoutText;
    if (code != CURLE_OK) return {std::nullopt, failure(request.method, current.redacted(), cause)};
    if (!isRedirect(static_cast<int>(status)) || !exchange.location)
      return {HttpResponse{static_cast<int>(status), std::move(exchange.body)}, ""};
    if (sent >= kMaxRequests)
      return {std::nullopt, failure(request.method, current.redacted(), "stopped after 10 redirects")};

    UrlParse next = resolveReference(current, *exchange.location);
    if (!next.url) return {std::nullopt, failure(request.method, current.redacted(), next.error)};
    if (next.url->scheme != "http" && next.url->scheme != "https")
      return {std::nullopt, failure(request.method, next.url->redacted(),
                                    "unsupported protocol scheme " + cli::quote(next.url->scheme))};
    if (auto refused = refusedRedirect(method, static_cast<int>(status), first, current, *next.url,
                                       body != nullptr || bodySource != nullptr))
      return {std::nullopt, failure(request.method, current.redacted(), *refused)};
    headers = headersAfterRedirect(request.headers, first, current, *next.url);
    current = *next.url;
  }
}

}  // namespace vault
