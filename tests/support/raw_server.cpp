/*
 * Runs loopback listeners for the tests, each with an accept loop on its own thread that polls in
 * 20 ms slices so it sees the stop flag the destructor sets. MuteServer closes each accepted
 * socket at once or keeps it open until destruction. RawServer starts one thread per connection,
 * which reads the request head and any Content-Length body, hands a RawConnection to the test's
 * serve function, then shuts the socket down.
 */
#include "support/raw_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {

// A listening socket on a free loopback port.
int listenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port zero in addr lets bind choose a free port; getsockname then writes the chosen one back
  // into addr.
  socklen_t size = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits up to `ms` for `events` on `fd`; true when they came.
bool ready(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int n;
  // A signal restarts poll with the full timeout; a timeout or error gives false.
  while ((n = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

}  // namespace

MuteServer::MuteServer(bool hangUp) : hangUp_(hangUp) {
  fd_ = listenOnLoopback(port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      // Polling before accept keeps the loop from blocking, so stop_ is seen within about 20 ms.
      if (!ready(fd_, POLLIN, 20)) continue;
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      ++accepted_;
      if (hangUp_)
        close(client);
      else
        held_.push_back(client);
    }
  });
}

MuteServer::~MuteServer() {
  // held_ is closed only after the join, since the accept thread alone pushes to it.
  stop_ = true;
  thread_.join();
  for (int fd : held_) close(fd);
  close(fd_);
}

bool RawConnection::readHead() {
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  std::string received;
  while (headEnd == std::string::npos) {
    if (stop_) return false;
    if (!ready(fd_, POLLIN, 20)) continue;
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    headEnd = received.find("\r\n\r\n");
  }
  head_ = received.substr(0, headEnd + 4);
  // A body of the length the head gives is read too, and dropped.
  std::size_t body = received.size() - head_.size(), length = 0;
  // Walks each field line after the request line; the last Content-Length wins, and none leaves
  // length 0.
  for (std::size_t at = head_.find("\r\n"); at != std::string::npos; at = head_.find("\r\n", at + 2)) {
    std::string line = head_.substr(at + 2, head_.find("\r\n", at + 2) - at - 2);
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
      length = std::strtoull(line.c_str() + 15, nullptr, 10);
  }
  while (body < length) {
    if (stop_) return false;
    if (!ready(fd_, POLLIN, 20)) continue;
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    body += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stop_) return false;
    if (!ready(fd_, POLLOUT, 20)) continue;
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // MSG_NOSIGNAL makes a departed client an error rather than SIGPIPE.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::pause(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  while (!stop_ && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min(time, std::chrono::milliseconds(10)));
  return !stop_;
}

void RawConnection::awaitClose() {
  char buffer[4096];
  while (!stop_) {
    if (!ready(fd_, POLLIN, 20)) continue;
    // Zero (the client closed) or an error ends the wait.
    if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
  }
}

RawServer::RawServer(std::function<void(RawConnection&)> serve) : serve_(std::move(serve)) {
  fd_ = listenOnLoopback(port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      if (!ready(fd_, POLLIN, 20)) continue;
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      // The destructor reads connections_ only after joining the accept thread.
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, client] {
        RawConnection connection(client, stop_);
        if (connection.readHead()) serve_(connection);
        // Runs whether or not the head was read, so the client always sees the connection end.
        shutdown(client, SHUT_RDWR);
        close(client);
      });
    }
  });
}

RawServer::~RawServer() {
  stop_ = true;
  thread_.join();
  for (std::thread& connection : connections_) connection.join();
  close(fd_);
}

}  // namespace testsupport
