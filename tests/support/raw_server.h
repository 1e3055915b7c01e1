// Loopback listeners that misbehave below HTTP, for what VaultServer cannot show: one that takes
// connections and never answers (or hangs up at once), and one that answers with bytes written
// by the test as they are (a head that lies about the body's length, a body that never ends, a
// reply that trickles in).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

// A loopback listener that takes connections and then never answers, or hangs up at once.
class MuteServer {
 public:
  explicit MuteServer(bool hangUp);
  ~MuteServer();
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  bool hangUp_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// One accepted connection of a RawServer, as its `serve` function sees it.
class RawConnection {
 public:
  RawConnection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  // The head of the request, as received (request line, fields and the blank line).
  const std::string& head() const { return head_; }
  // Writes all of `bytes`; false once the client has gone or the server is stopping.
  bool send(std::string_view bytes);
  // Waits this long, or less when the server stops; false when it stops.
  bool pause(std::chrono::milliseconds time);
  // Waits until the client closes the connection or the server stops.
  void awaitClose();

 private:
  friend class RawServer;
  bool readHead();
  int fd_;
  const std::atomic<bool>& stop_;
  std::string head_;
};

// A loopback HTTP listener that reads each request's head (and a body of the length it gives)
// and hands the connection to `serve`, on a thread of its own; the connection is closed when
// `serve` returns. The destructor tells every `serve` to stop (send and pause say so) and waits
// for them.
class RawServer {
 public:
  explicit RawServer(std::function<void(RawConnection&)> serve);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  std::function<void(RawConnection&)> serve_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace testsupport
