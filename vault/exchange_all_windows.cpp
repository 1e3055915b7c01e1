// Requests sent together over WinHTTP: each on a thread of its own (a few at a time), through the
// session of its proxy, which carries them side by side on one connection where the server speaks
// HTTP/2 and on a few connections where it does not.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "vault/exchange.h"

namespace vault {
namespace {

constexpr std::size_t kThreads = 6;

}  // namespace

std::vector<ExchangeResult> exchangeAll(const std::vector<ExchangeRequest>& requests) {
  std::vector<ExchangeResult> results(requests.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < requests.size();) results[i] = exchange(requests[i]);
  };
  std::vector<std::thread> threads;
  std::size_t wanted = std::min(requests.size(), kThreads);
  // A thread that cannot be made leaves its share to the others; this one works too.
  try {
    while (threads.size() + 1 < wanted) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return results;
}

}  // namespace vault
