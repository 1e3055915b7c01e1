// The connection layer of the loopback key/value server: the stream each accepted connection
// (plain or TLS) is served through, and the TLS context.
//
// httplib 0.11 percent-decodes request header values and drops headers whose value is empty, so
// the connection is served through our own stream (plain or TLS), which keeps the header block
// as received; the recorded headers are parsed from that.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/vault_server_parts.h"

namespace testsupport {

namespace detail {

std::string lowerCase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace detail

namespace {

using detail::lowerCase;

std::string trimmed(const std::string& s) {
  auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// The header fields of a request head (request line, fields, blank line) as sent: names
// lower-cased, values without surrounding blanks, folded lines joined.
std::multimap<std::string, std::string> headerFields(const std::string& head) {
  std::multimap<std::string, std::string> fields;
  auto last = fields.end();
  size_t pos = head.find('\n');
  while (pos != std::string::npos && ++pos < head.size()) {
    size_t end = head.find('\n', pos);
    std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && last != fields.end()) {
      last->second += " " + trimmed(line);
      continue;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos)
      last = fields.emplace(lowerCase(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return fields;
}

// An accepted connection, plain or TLS, as httplib reads and writes it. It keeps a copy of the
// head of the request being read.
class TapStream : public httplib::Stream {
 public:
  TapStream(int sock, SSL* ssl, int timeoutSeconds)
      : sock_(sock), ssl_(ssl), timeoutMs_(timeoutSeconds * 1000) {}

  bool is_readable() const override { return buffered() || waitFor(POLLIN, timeoutMs_); }
  bool is_writable() const override { return waitFor(POLLOUT, timeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!is_readable()) return -1;
      ssize_t n = ssl_ ? SSL_read(ssl_, buffer_, sizeof buffer_) : recv(sock_, buffer_, sizeof buffer_, 0);
      if (n <= 0) return n == 0 ? 0 : -1;
      start_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_ + start_, n);
    start_ += n;
    if (!headComplete_) {
      size_t from = head_.size() < 3 ? 0 : head_.size() - 3;
      head_.append(ptr, n);
      size_t crlf = head_.find("\r\n\r\n", from), lf = head_.find("\n\n", from);
      size_t cut =
          std::min(crlf == std::string::npos ? crlf : crlf + 4, lf == std::string::npos ? lf : lf + 2);
      if (cut != std::string::npos) head_.resize(cut);
      headComplete_ = cut != std::string::npos || head_.size() > 65536;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    if (ssl_) {
      int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      return n > 0 ? n : -1;
    }
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

  // Waits for the next request on a kept-alive connection; false when the client is gone quiet
  // or the server stops.
  bool awaitRequest(time_t keepAliveSeconds, const std::atomic<socket_t>& listener) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keepAliveSeconds);
    while (listener != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline) {
      if (buffered() || waitFor(POLLIN, 50)) {
        head_.clear();
        headComplete_ = false;
        return true;
      }
    }
    return false;
  }

  const std::string& head() const { return head_; }

 private:
  bool buffered() const { return start_ < end_ || (ssl_ && SSL_pending(ssl_) > 0); }

  bool waitFor(short events, int timeoutMs) const {
    pollfd fd{sock_, events, 0};
    int ready;
    while ((ready = poll(&fd, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready > 0;
  }

  void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    char text[INET6_ADDRSTRLEN] = "";
    if (query(sock_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
    if (addr.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  int sock_;
  SSL* ssl_;
  int timeoutMs_;
  char buffer_[16384];
  size_t start_ = 0, end_ = 0;
  std::string head_;
  bool headComplete_ = false;
};

// The connection being served on this thread, for the handlers to find the request head in.
thread_local const TapStream* currentConnection = nullptr;

// httplib's server with the connections served through TapStream (and TLS done there too).
class TapServer : public httplib::Server {
 public:
  explicit TapServer(SSL_CTX* tls) : tls_(tls) {}
  ~TapServer() override {
    if (tls_) SSL_CTX_free(tls_);
  }

 private:
  static constexpr int kTimeoutSeconds = 30;

  bool process_and_close_socket(socket_t sock) override {
    timeval timeout{kTimeoutSeconds, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // httplib sends the head and the body of a reply separately; without this the body waits
    // for the client's delayed ACK on every kept-alive request.
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SSL* ssl = nullptr;
    bool ok = true;
    if (tls_) {
      ssl = SSL_new(tls_);
      ok = ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
      ERR_clear_error();  // a client that rejects our certificate is not our failure
    }
    if (ok) {
      TapStream stream(sock, ssl, kTimeoutSeconds);
      currentConnection = &stream;
      for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.awaitRequest(keep_alive_timeout_sec_, svr_sock_)) break;
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed) break;
      }
      currentConnection = nullptr;
    }
    if (ssl) {
      if (ok) SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }

  SSL_CTX* tls_;
};

}  // namespace

namespace detail {

std::multimap<std::string, std::string> currentRequestHeaders() {
  if (!currentConnection) return {};
  return headerFields(currentConnection->head());
}

SSL_CTX* tlsContext(const std::string& certFile, const std::string& keyFile,
                    const std::string& clientCaFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    SSL_CTX_free(context);
    ERR_clear_error();
    throw std::runtime_error("cannot serve TLS with " + certFile + " and " + keyFile);
  }
  if (!clientCaFile.empty()) {
    // The CA's name goes into the certificate request, so a client holding several
    // certificates can pick the one this server accepts.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(clientCaFile.c_str());
    if (!names || SSL_CTX_load_verify_locations(context, clientCaFile.c_str(), nullptr) != 1) {
      if (names) sk_X509_NAME_pop_free(names, X509_NAME_free);
      SSL_CTX_free(context);
      ERR_clear_error();
      throw std::runtime_error("cannot verify client certificates with " + clientCaFile);
    }
    SSL_CTX_set_client_CA_list(context, names);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return context;
}

std::unique_ptr<httplib::Server> makeTapServer(SSL_CTX* tls) {
  return std::make_unique<TapServer>(tls);
}

}  // namespace detail

}  // namespace testsupport
