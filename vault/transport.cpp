#include "vault/transport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "cli/quote.h"
#include "platform/environment.h"
#include "vault/clientenv.h"
#include "vault/exchange.h"
#include "vault/proxy.h"
#include "vault/redirect.h"
#include "vault/url.h"

namespace vault {
namespace {

constexpr int kMaxRequests = 10;
// Requests sent together go out in rounds of at most this many: as many as one HTTP/2 connection
// carries at once without waiting, and few enough that the time-out, which counts from the start
// of a round, is not taken up by waiting for the others.
constexpr std::size_t kTogether = 64;
// A reply is refused once it grows past this, after decoding: a compressed reply can decode to a
// thousand times its size on the wire, and a server can send a reply that never ends. Both must
// end in an error before memory runs out.
constexpr std::size_t kReplyLimit = std::size_t{1} << 30;
// A request that has seen nothing come in (nor go out) for this long is given up. There is no
// limit on the whole request (unless VAULT_CLIENT_TIMEOUT sets one), since a large secret may
// take long to arrive; a server that has stopped answering is another matter.
constexpr std::chrono::seconds kStallLimit{60};

using Clock = ExchangeClock;
using Deadline = std::optional<Clock::time_point>;

// What every request of the process uses: the settings read once, after the .env file has been
// applied.
struct Session {
  ProxyConfig proxies;
  const ClientEnvironment& env = clientEnvironment();
  std::size_t replyLimit = kReplyLimit;
  std::chrono::seconds stallLimit = kStallLimit;
};

// A whole positive number from a variable, if it holds one.
std::optional<unsigned long long> positiveNumber(const char* name) {
  std::string text = platform::environmentValue(name).value_or("");
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (*end || errno || value == 0 || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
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

// The failure of an exchange as the user sees it, after the request's method and URL.
std::string causeOf(const ExchangeResult& result, const Session& s, const Deadline& deadline) {
  switch (result.failure) {
    case ExchangeFailure::TooLarge: {
      std::string cause = "the reply is larger than " + sizeText(s.replyLimit);
      if (result.declaredLength && !result.encoded && *result.declaredLength > s.replyLimit)
        cause += " (Content-Length " + std::to_string(*result.declaredLength) + ")";
      return cause;
    }
    case ExchangeFailure::OutOfMemory:
      return "not enough memory for the reply after " + std::to_string(result.body.size()) + " bytes";
    case ExchangeFailure::BodyOutOfMemory:
      return "not enough memory for the request body";
    case ExchangeFailure::Stalled: {
      long seconds = static_cast<long>(s.stallLimit.count());
      return "the server sent nothing for " + std::to_string(seconds) +
             (seconds == 1 ? " second" : " seconds");
    }
    case ExchangeFailure::TimedOut:
      // The library's own limit may fire a moment early (it counts in whole milliseconds).
      if (deadline && Clock::now() + std::chrono::milliseconds(100) >= *deadline)
        return "no complete reply within VAULT_CLIENT_TIMEOUT=" + s.env.timeoutText;
      return result.cause;
    case ExchangeFailure::Transport:
    case ExchangeFailure::None:
      break;
  }
  return result.cause;
}

// Worth another try when VAULT_MAX_RETRIES allows: the connection was refused or cut before a
// whole reply came, or the server said it could not answer now.
bool retryable(const ExchangeResult& result) {
  if (result.failure != ExchangeFailure::None) return result.retryable;
  int status = result.status;
  return status == 412 || status == 429 || (status >= 500 && status <= 599);
}

// The pause before the retry after `attempt` failed tries: 0.2 s, 0.4 s, 0.8 s, ... up to 3.2 s.
std::chrono::milliseconds retryPause(int attempt) {
  return std::chrono::milliseconds(200) * (1 << std::min(attempt, 4));
}

// One request on its way: where it goes now, and how many sends and tries it has had.
struct Flight {
  const HttpRequest* request = nullptr;
  Url first, current;
  std::vector<std::pair<std::string, std::string>> headers;
  int sent = 1;                 // the requests sent for it, one more for each redirect followed
  int attempt = 0;              // the failed tries of the current one
  Clock::time_point readyAt{};  // a retry waits for its pause
  std::optional<HttpResult> done;
};

// The checks made before anything is sent; the flight ends at once when one fails.
Flight takeOff(const HttpRequest& request) {
  Flight f;
  f.request = &request;
  UrlParse parsed = parseUrl(request.url);
  if (!parsed.url) {
    f.done = HttpResult{std::nullopt, parsed.error};
    return f;
  }
  const Url& first = *parsed.url;
  const auto refuse = [&](const std::string& cause) {
    f.done = HttpResult{std::nullopt, failure(request.method, first.redacted(), cause)};
    return f;
  };
  if (first.scheme != "http" && first.scheme != "https")
    return refuse("unsupported protocol scheme " + cli::quote(first.scheme));
  if (first.host.empty()) return refuse("http: no Host in request URL");
  for (const auto& [name, value] : request.headers)
    if (!validHeaderValue(value)) return refuse("invalid header field value for " + cli::quote(name));
  if (const std::string& error = exchangeStartError(); !error.empty()) return refuse(error);
  if (const std::string& error = session().env.error; !error.empty()) {
    f.done = HttpResult{std::nullopt, error};
    return f;
  }
  f.first = f.current = first;
  f.headers = request.headers;
  return f;
}

// What a flight does with the result of its exchange: another try after a pause, the next hop of
// a redirect, or its end.
void land(Flight& f, ExchangeResult&& result, const Session& s, const Deadline& deadline) {
  const HttpRequest& request = *f.request;
  const std::string& method = request.method;
  if (retryable(result) && f.attempt < s.env.maxRetries) {
    auto pause = retryPause(f.attempt);
    if (!deadline || Clock::now() + pause < *deadline) {
      ++f.attempt;
      f.readyAt = Clock::now() + pause;
      return;
    }
  }
  f.attempt = 0;
  const auto end = [&](const Url& at, const std::string& cause) {
    f.done = HttpResult{std::nullopt, failure(method, at.redacted(), cause)};
  };
  if (result.failure != ExchangeFailure::None) return end(f.current, causeOf(result, s, deadline));
  if (!isRedirect(result.status) || !result.location) {
    f.done = HttpResult{HttpResponse{result.status, std::move(result.body)}, ""};
    return;
  }
  if (f.sent >= kMaxRequests) return end(f.current, "stopped after 10 redirects");

  UrlParse next = resolveReference(f.current, *result.location);
  if (!next.url) return end(f.current, next.error);
  if (next.url->scheme != "http" && next.url->scheme != "https")
    return end(*next.url, "unsupported protocol scheme " + cli::quote(next.url->scheme));
  bool hasBody = request.body != nullptr || request.bodySource != nullptr;
  if (auto refused = refusedRedirect(method, result.status, f.first, f.current, *next.url, hasBody))
    return end(f.current, *refused);
  f.headers = headersAfterRedirect(request.headers, f.first, f.current, *next.url);
  f.current = *next.url;
  ++f.sent;
  f.readyAt = Clock::now();
}

// Flies the requests together until each has its result: every round sends side by side those
// that are ready, and waits for the next retry's pause when none is.
std::vector<HttpResult> flyAll(const HttpRequest* requests, std::size_t count) {
  std::vector<Flight> flights;
  flights.reserve(count);
  for (std::size_t i = 0; i < count; ++i) flights.push_back(takeOff(requests[i]));
  // The session is there once a request has been found fit to send.
  bool sending = std::any_of(flights.begin(), flights.end(), [](const Flight& f) { return !f.done; });
  Session* s = sending ? &session() : nullptr;
  Deadline deadline;
  if (s && s->env.timeout) deadline = Clock::now() + *s->env.timeout;
  for (;;) {
    std::vector<Flight*> ready;
    std::optional<Clock::time_point> next;
    for (Flight& f : flights) {
      if (f.done) continue;
      if (f.readyAt <= Clock::now())
        ready.push_back(&f);
      else if (!next || f.readyAt < *next)
        next = f.readyAt;
    }
    if (ready.empty() && !next) break;
    if (ready.empty()) {
      std::this_thread::sleep_until(*next);
      continue;
    }
    std::vector<ExchangeRequest> exchanges;
    exchanges.reserve(ready.size());
    for (Flight* f : ready) {
      exchanges.push_back({.method = f->request->method,
                           .url = f->current,
                           .headers = f->headers,
                           .body = f->request->body,
                           .bodySource = f->request->bodySource,
                           .proxy = proxyFor(s->proxies, f->current),
                           .deadline = deadline,
                           .replyLimit = s->replyLimit,
                           .stallLimit = s->stallLimit,
                           .env = s->env});
    }
    std::vector<ExchangeResult> results = exchangeAll(exchanges);
    for (std::size_t i = 0; i < ready.size(); ++i) land(*ready[i], std::move(results[i]), *s, deadline);
  }
  std::vector<HttpResult> out;
  out.reserve(count);
  for (Flight& f : flights) out.push_back(std::move(*f.done));
  return out;
}

}  // namespace

HttpResult send(const HttpRequest& request) {
  return std::move(flyAll(&request, 1).front());
}

std::vector<HttpResult> sendAll(const std::vector<HttpRequest>& requests) {
  std::vector<HttpResult> out;
  out.reserve(requests.size());
  for (std::size_t from = 0; from < requests.size(); from += kTogether) {
    std::size_t count = std::min(kTogether, requests.size() - from);
    for (HttpResult& result : flyAll(requests.data() + from, count)) out.push_back(std::move(result));
  }
  return out;
}

}  // namespace vault
