// The exchange over libcurl: requests and their replies on the process's one multi handle, which
// keeps its connections between requests and carries requests sent together side by side.
// Redirects are not followed here (see transport.cpp).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "vault/curl_library.h"
#include "vault/exchange.h"
#include "vault/large_body.h"
#include "vault/system_ca.h"

namespace vault {
namespace {

using Clock = ExchangeClock;

constexpr long kConnectTimeoutMs = 30'000;

// Where Debian, Ubuntu, Alpine, Arch and SUSE keep their roots, one file per certificate under
// its hash name, kept in step with the bundle by the system's certificate tools.
constexpr const char* kSystemCaDir = "/etc/ssl/certs";

// One request and its reply as the library's callbacks see them.
struct Exchange {
  ExchangeResult& result;

  // The reply's limit, and what its head said about its size.
  std::size_t replyLimit = 0;
  bool tooLarge = false;     // refused for its size
  bool outOfMemory = false;  // could not be kept

  // The time without news: when bytes last came in or went out.
  std::chrono::seconds stallLimit{0};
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
  std::string& body = exchange->result.body;
  std::size_t length = size * count;
  exchange->news();
  // Any other return than `length` ends the transfer.
  if (length > exchange->replyLimit - body.size()) {
    exchange->tooLarge = true;
    return 0;
  }
  // No exception may pass through the library.
  try {
    body.append(data, length);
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
  ExchangeResult& result = exchange->result;
  std::string_view line(data, size * count);
  exchange->news();
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim one or a proxy's CONNECT answer): forget the last one.
    result.location.reset();
    result.body.clear();
    result.declaredLength.reset();
    result.encoded = false;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    // The end of the head. The length it gives is the server's word, and is trusted no further
    // than the limit: a reply said to be larger is refused at once (unless it is compressed: then
    // the length is that of the compressed text, and the decoded text is measured as it comes),
    // and no more than the limit is ever set aside for one.
    if (!result.declaredLength) return line.size();
    if (!result.encoded && *result.declaredLength > exchange->replyLimit) {
      exchange->tooLarge = true;
      return 0;
    }
    reserveLarge(result.body, static_cast<std::size_t>(std::min<unsigned long long>(*result.declaredLength,
                                                                                    exchange->replyLimit)));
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
    result.location = std::string(value);
  } else if (name == "content-length") {
    // Digits only; a number past the largest one reads as the largest.
    std::string digits(value);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
      unsigned long long length = std::strtoull(digits.c_str(), nullptr, 10);
      if (length > 0) result.declaredLength = length;
    }
  } else if (name == "content-encoding") {
    result.encoded = !value.empty() && strcasecmp(std::string(value).c_str(), "identity") != 0;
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
void setTrust(const Curl& c, CURL* h, const ClientEnvironment& env, const Url& url) {
  const char* none = nullptr;
  if (env.trustOnlyNamed) {
    c.easy_setopt(h, CURLOPT_CAINFO, env.caFile.empty() ? none : env.caFile.c_str());
    c.easy_setopt(h, CURLOPT_CAPATH, env.caDir.empty() ? none : env.caDir.c_str());
  } else {
    if (!env.caFile.empty()) c.easy_setopt(h, CURLOPT_CAINFO, env.caFile.c_str());
    if (!env.caDir.empty()) {
      if (env.caFile.empty()) c.easy_setopt(h, CURLOPT_CAINFO, none);
      c.easy_setopt(h, CURLOPT_CAPATH, env.caDir.c_str());
    } else if (env.caFile.empty() && url.scheme == "https") {
      if (const std::string& systemDir = systemCaDirectory(); !systemDir.empty()) {
        c.easy_setopt(h, CURLOPT_CAINFO, none);
        c.easy_setopt(h, CURLOPT_CAPATH, systemDir.c_str());
      }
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

long millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return std::max<long>(1, static_cast<long>(left));
}

// Whether another try may get a reply: the connection was refused or cut before a whole reply came.
bool retryable(CURLcode code) {
  switch (code) {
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

}  // namespace

const std::string& exchangeStartError() {
  return curlLibrary().loadError;
}

std::string systemCertificateDirectory() {
  return kSystemCaDir;
}

namespace {

// One request on its handle, with what its callbacks fill in. It stays where it is made: the
// library holds pointers into it until the transfer ends.
struct Transfer {
  Transfer(const Curl& c, CURL* h, const ExchangeRequest& request)
      : handle(h), headers{c}, connectTo{c}, upload{request.bodySource} {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle;
  ExchangeResult result;
  Exchange exchange{.result = result};
  HeaderList headers, connectTo;
  Upload upload;
  std::string wire;
  char errorText[CURL_ERROR_SIZE] = {};
  CURLcode code = CURLE_OK;
  bool ended = false;
};

// Sets the handle up for the request. `together`: it goes out beside others, and waits for a
// connection that can carry them side by side rather than opening one of its own at once.
void prepare(Transfer& t, const ExchangeRequest& request, const CurlLibrary& library, bool together) {
  const Curl& c = library.curl;
  CURL* h = t.handle;
  const Url& url = request.url;
  const ClientEnvironment& env = request.env;
  c.easy_reset(h);
  t.wire = url.wireForm();
  HeaderList& list = t.headers;
  for (const auto& [name, value] : request.headers)
    list.add(value.empty() ? name + ";" : name + ": " + value);
  list.add("Accept:");  // only the headers we name go out
  list.add("Expect:");  // send bodies at once, without waiting for a 100 answer

  // Another name to check the server's certificate against (and to send in the handshake): the
  // request goes to that name, connected to the address's host, with the address's Host header.
  const std::string& serverName = env.tlsServerName;
  if (!serverName.empty() && url.scheme == "https") {
    Url named = url;
    named.host = serverName;
    t.wire = named.wireForm();
    std::string port = url.effectivePort();
    t.connectTo.add(serverName + ":" + port + ":" + url.host + ":" + port);
    list.add("Host: " + url.host + (url.port.empty() ? "" : ":" + url.port));
    c.easy_setopt(h, CURLOPT_CONNECT_TO, t.connectTo.list);
  }

  const auto& deadline = request.deadline;
  long connectMs = deadline ? std::min(kConnectTimeoutMs, millisecondsLeft(*deadline)) : kConnectTimeoutMs;
  c.easy_setopt(h, CURLOPT_URL, t.wire.c_str());
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
  c.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (together) c.easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  if (deadline) c.easy_setopt(h, CURLOPT_TIMEOUT_MS, millisecondsLeft(*deadline));
  c.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  c.easy_setopt(h, CURLOPT_USERAGENT, library.userAgent.c_str());
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorText);
  t.exchange.replyLimit = request.replyLimit;
  t.exchange.stallLimit = request.stallLimit;
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &t.exchange);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &t.exchange);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &t.exchange);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_PRIVATE, &t);
  setTrust(c, h, env, url);
  const std::string* body = request.body;
  if (request.method == "POST" && request.bodySource) {
    request.bodySource->rewind();
    c.easy_setopt(h, CURLOPT_POST, 1L);
    c.easy_setopt(h, CURLOPT_READFUNCTION, onUpload);
    c.easy_setopt(h, CURLOPT_READDATA, &t.upload);
    c.easy_setopt(h, CURLOPT_SEEKFUNCTION, onUploadSeek);
    c.easy_setopt(h, CURLOPT_SEEKDATA, &t.upload);
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySource->size()));
  } else if (request.method == "POST") {
    c.easy_setopt(h, CURLOPT_POST, 1L);
    c.easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
  } else {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (request.method != "GET") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  t.exchange.news();
}

// The result of a transfer that has ended with its code.
ExchangeResult finish(Transfer& t, const Curl& c) {
  ExchangeResult& result = t.result;
  if (t.code != CURLE_OK) {
    result.retryable = retryable(t.code);
    if (t.exchange.tooLarge) {
      result.failure = ExchangeFailure::TooLarge;
    } else if (t.exchange.outOfMemory) {
      result.failure = ExchangeFailure::OutOfMemory;
    } else if (t.upload.outOfMemory) {
      result.failure = ExchangeFailure::BodyOutOfMemory;
    } else if (t.exchange.stalled) {
      result.failure = ExchangeFailure::Stalled;
    } else {
      result.failure =
          t.code == CURLE_OPERATION_TIMEDOUT ? ExchangeFailure::TimedOut : ExchangeFailure::Transport;
      result.cause = t.errorText[0] ? withTlsReasons(t.errorText) : c.easy_strerror(t.code);
    }
    return std::move(result);
  }
  long status = 0;
  c.easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int>(status);
  return std::move(result);
}

// Runs the transfers on the multi handle until each has ended, and sets each one's code. A
// failure of the multi handle itself ends those still running with it, as their own.
void runAll(CurlLibrary& library, std::vector<std::unique_ptr<Transfer>>& transfers) {
  const Curl& c = library.curl;
  for (auto& t : transfers) c.multi_add_handle(library.multi, t->handle);
  std::string broken;
  for (int running = 1; running > 0;) {
    CURLMcode mc = c.multi_perform(library.multi, &running);
    if (mc == CURLM_OK && running > 0) mc = c.multi_poll(library.multi, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) {
      broken = c.multi_strerror(mc);
      break;
    }
    int left = 0;
    while (CURLMsg* message = c.multi_info_read(library.multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      c.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      if (!t) continue;
      t->code = message->data.result;
      t->ended = true;
    }
  }
  for (auto& t : transfers) {
    c.multi_remove_handle(library.multi, t->handle);
    if (!t->ended) {
      t->code = CURLE_FAILED_INIT;
      std::snprintf(t->errorText, sizeof t->errorText, "%s",
                    broken.empty() ? "the transfer did not end" : broken.c_str());
    }
  }
}

}  // namespace

std::vector<ExchangeResult> exchangeAll(const std::vector<ExchangeRequest>& requests) {
  CurlLibrary& library = curlLibrary();
  const Curl& c = library.curl;
  std::vector<std::unique_ptr<Transfer>> transfers;
  std::vector<ExchangeResult> results;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    CURL* h = i == 0 ? library.handle : nullptr;
    if (i > 0 && i - 1 < library.more.size()) h = library.more[i - 1];
    if (!h && (h = c.easy_init())) library.more.push_back(h);
    if (!h) {
      results.resize(requests.size());
      for (ExchangeResult& result : results) {
        result.failure = ExchangeFailure::Transport;
        result.cause = "cannot start the HTTP library";
      }
      return results;
    }
    transfers.push_back(std::make_unique<Transfer>(c, h, requests[i]));
    prepare(*transfers.back(), requests[i], library, requests.size() > 1);
  }
  runAll(library, transfers);
  for (auto& t : transfers) results.push_back(finish(*t, c));
  return results;
}

ExchangeResult exchange(const ExchangeRequest& request) {
  return std::move(exchangeAll({request}).front());
}

}  // namespace vault
