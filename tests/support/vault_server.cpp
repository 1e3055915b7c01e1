// The loopback key/value server used by the end-to-end tests and the demo, on cpp-httplib.
//
// Every request goes through one catch-all handler per method, which records it, then answers
// from the scripted replies or from the in-memory store. Replies with a body are sent through a
// sized content provider: httplib never compresses those, so bodies (and scripted
// Content-Encoding headers) reach the client exactly as written here.
//
// Paths below a versioned mount are kept apart from the version-1 store, as a list of versions
// per secret (the path users write, "secret/app"); the JSON bodies written there are parsed to
// check them, and the text of their data member is stored as it was sent, so that numbers keep
// their digits as the real engine keeps them.
//
// httplib 0.11 percent-decodes request header values and drops headers whose value is empty, so
// the connection is served through our own stream (plain or TLS), which keeps the header block
// as received; the recorded headers are parsed from that.
#include "support/vault_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/run.h"

namespace testsupport {

namespace {

std::string lowerCase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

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

// The path part of a request target: "/v1/x?y" -> "/v1/x", and for the absolute form a proxy
// client sends, "http://host:8200/v1/x?y" -> "/v1/x". Left percent-encoded, as sent.
std::string pathOfTarget(const std::string& target) {
  std::string rest = target;
  auto scheme = rest.find("://");
  if (!rest.empty() && rest[0] != '/' && scheme != std::string::npos) {
    auto slash = rest.find('/', scheme + 3);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  auto end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  return rest;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string requestId() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += digits[random() % 16];
  }
  return id;
}

// Sets status, headers and body so that httplib sends them unaltered: a body given through a
// sized content provider is neither compressed nor given a second Content-Type. httplib still
// adds Content-Length (also "0" to a 204), Keep-Alive, and Content-Type: text/plain to a body
// that has no Content-Type.
void reply(httplib::Response& res, int status,
           const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  res.status = status;
  if (!body.empty()) {
    auto shared = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(shared->size(), "",
                             [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(shared->data() + offset, length);
                             });
    res.headers.erase("Content-Type");
  }
  for (const auto& [name, value] : headers) res.headers.emplace(name, value);
}

// A reply of the versioned engine: the common envelope around `data`.
std::string kvEnvelope(const std::string& data, const std::string& warnings = "null") {
  return R"({"request_id":")" + requestId() +
         R"(","lease_id":"","renewable":false,"lease_duration":0,"data":)" + data +
         R"(,"wrap_info":null,"warnings":)" + warnings + R"(,"auth":null,"mount_type":"kv"})";
}

// The metadata of one version. Every version carries the same fixed times, so that replies can
// be compared as text.
std::string versionMetadata(int version, bool deleted) {
  return R"({"created_time":"2026-12-15T08:00:00.000000Z","custom_metadata":null,"deletion_time":")" +
         std::string(deleted ? "2026-12-15T08:00:01.000000Z" : "") + R"(","destroyed":false,"version":)" +
         std::to_string(version) + "}";
}

// The end of the JSON value that starts at `at` (a valid document is assumed).
size_t endOfValue(const std::string& text, size_t at) {
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth <= 0) return depth < 0 ? i : i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
  }
  return text.size();
}

// The text of the top-level member `key` of a valid JSON object, exactly as written.
std::string rawMember(const std::string& text, const std::string& key) {
  size_t i = text.find('{') + 1;
  auto skipBlanks = [&] { i = text.find_first_not_of(" \t\r\n", i); };
  for (;;) {
    skipBlanks();
    if (i == std::string::npos || text[i] != '"') return "";
    size_t nameEnd = endOfValue(text, i);
    std::string name = nlohmann::json::parse(text.substr(i, nameEnd - i)).get<std::string>();
    i = text.find(':', nameEnd) + 1;
    skipBlanks();
    size_t valueEnd = endOfValue(text, i);
    if (name == key) return text.substr(i, valueEnd - i);
    i = text.find_first_of(",}", valueEnd);
    if (i == std::string::npos || text[i] == '}') return "";
    ++i;
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lowerCase(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

struct VaultServer::Impl {
  struct Script {
    std::string method;
    std::string path;
    ScriptedReply reply;
    int times;  // < 0: no limit
  };
  struct Hook {
    std::string method;
    std::string path;
    std::function<void()> action;
    int times;  // < 0: no limit
  };
  struct Version {
    std::string data;
    bool deleted = false;
  };

  ServerOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::map<std::string, std::string> secrets;  // key: path without "/v1/", percent-decoded
  // On versioned mounts, key: the path users write ("secret/app"); versions[0] is version 1.
  std::map<std::string, std::vector<Version>> versioned;
  std::deque<Script> scripts;
  std::deque<Hook> hooks;
  std::vector<RecordedRequest> requests;
  std::string lastServerName;

  void handle(const httplib::Request& req, const std::string& body, httplib::Response& res);
  ScriptedReply engineReply(const RecordedRequest& request);
  // The versioned mount `path` (without "/v1/", decoded) lies under, or nullptr.
  const std::string* versionedMountOf(const std::string& path) const;
  ScriptedReply versionedReply(const RecordedRequest& request, const std::string& mount,
                               const std::string& key);
  ScriptedReply mountLookup(const std::string& path) const;
  const Version* latest(const std::string& path) const;
};

void VaultServer::Impl::handle(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  RecordedRequest record;
  record.method = req.method;
  record.target = req.target;
  record.path = pathOfTarget(req.target);
  if (currentConnection) record.headers = headerFields(currentConnection->head());
  record.body = body;

  std::function<void()> action;
  {
    std::lock_guard lock(mutex);
    requests.push_back(record);
    auto hook = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) {
      return (h.method == "*" || h.method == record.method) && h.path == record.path;
    });
    if (hook != hooks.end()) {
      action = hook->action;
      if (hook->times > 0 && --hook->times == 0) hooks.erase(hook);
    }
  }
  // Run unlocked: the action may well change the store through the public methods.
  if (action) action();

  ScriptedReply answer;
  {
    std::lock_guard lock(mutex);
    auto script = std::find_if(scripts.begin(), scripts.end(), [&](const Script& s) {
      return (s.method == "*" || s.method == record.method) && s.path == record.path;
    });
    if (script != scripts.end()) {
      answer = script->reply;
      if (script->times > 0 && --script->times == 0) scripts.erase(script);
    } else {
      answer = engineReply(record);
    }
  }
  reply(res, answer.status, answer.headers, std::move(answer.body));
}

// The key/value engine's answer; called with the mutex held.
ScriptedReply VaultServer::Impl::engineReply(const RecordedRequest& request) {
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  if (!options.requiredToken.empty() && request.header("x-vault-token") != options.requiredToken) {
    return {403, json, R"({"errors":["permission denied"]})"};
  }
  static const std::string prefix = "/v1/";
  std::string key =
      request.path.rfind(prefix, 0) == 0 ? percentDecode(request.path.substr(prefix.size())) : "";
  const std::string& method = request.method;
  static const std::string lookupPrefix = "sys/internal/ui/mounts/";
  if ((method == "GET" || method == "HEAD") && key.rfind(lookupPrefix, 0) == 0) {
    return mountLookup(key.substr(lookupPrefix.size()));
  }
  if (const std::string* mount = versionedMountOf(key)) return versionedReply(request, *mount, key);

  auto stored = key.empty() ? secrets.end() : secrets.find(key);

  if ((method == "GET" || method == "HEAD") && stored != secrets.end()) {
    std::string envelope = R"({"request_id":")" + requestId() +
                           R"(","lease_id":"","renewable":false,"lease_duration":2764800,"data":)";
    envelope.reserve(envelope.size() + stored->second.size() + 64);
    envelope += stored->second;
    envelope += R"(,"wrap_info":null,"warnings":null,"auth":null})";
    return {200, json, std::move(envelope)};
  }
  if (method == "GET" || method == "HEAD" || key.empty()) return {404, json, R"({"errors":[]})"};
  if (method == "POST" || method == "PUT") {
    secrets[key] = request.body;
    return {204, {}, ""};
  }
  if (method == "DELETE") {
    secrets.erase(key);
    return {204, {}, ""};
  }
  return {405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
}

const std::string* VaultServer::Impl::versionedMountOf(const std::string& path) const {
  const std::string* found = nullptr;
  for (const std::string& mount : options.versionedMounts) {
    if (path.rfind(mount, 0) == 0 && (!found || mount.size() > found->size())) found = &mount;
  }
  return found;
}

const VaultServer::Impl::Version* VaultServer::Impl::latest(const std::string& path) const {
  auto it = versioned.find(path);
  return it == versioned.end() || it->second.empty() ? nullptr : &it->second.back();
}

// The versioned engine's answer for `key` (the request path without "/v1/", decoded) under
// `mount`; called with the mutex held.
ScriptedReply VaultServer::Impl::versionedReply(const RecordedRequest& request, const std::string& mount,
                                                const std::string& key) {
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  const std::string& method = request.method;
  const bool read = method == "GET" || method == "HEAD", write = method == "POST" || method == "PUT";
  std::string rest = key.substr(mount.size());
  static const std::string dataPrefix = "data/";

  if (rest.rfind(dataPrefix, 0) != 0 || rest.size() == dataPrefix.size()) {
    // The version-1 form of a path (or any other path the engine does not serve): the engine
    // answers with a warning and no "errors", which clients must recognise as the sign of a
    // versioned mount.
    const char* command = read ? "get" : write ? "put" : method == "DELETE" ? "delete" : nullptr;
    if (!command) return {405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
    return {404, json,
            kvEnvelope("null",
                       std::string(R"(["Invalid path for a versioned K/V secrets engine. See the API docs )"
                                   R"(for the appropriate API endpoints to use. If using the Vault CLI, )"
                                   R"(use 'vault kv )") +
                           command + R"(' for this operation."])")};
  }

  std::string path = mount + rest.substr(dataPrefix.size());
  auto stored = versioned.find(path);
  Version* last = stored == versioned.end() || stored->second.empty() ? nullptr : &stored->second.back();
  // The current version counts deleted versions too: a write after a delete makes the next one.
  int current = last ? static_cast<int>(stored->second.size()) : 0;
  if (read) {
    if (!last) return {404, json, R"({"errors":[]})"};
    std::string data = last->deleted ? "null" : last->data;
    std::string body =
        kvEnvelope(R"({"data":)" + data + R"(,"metadata":)" + versionMetadata(current, last->deleted) + "}");
    return {last->deleted ? 404 : 200, json, std::move(body)};
  }
  if (write) {
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object()) {
      return {400, json, R"({"errors":["no data provided"]})"};
    }
    if (body.contains("options") && body["options"].is_object() && body["options"].contains("cas") &&
        !body["options"]["cas"].is_null()) {
      const nlohmann::json& cas = body["options"]["cas"];
      if (!cas.is_number_integer() || cas.get<std::int64_t>() != current) {
        return {400, json, R"({"errors":["check-and-set parameter did not match the current version"]})"};
      }
    }
    versioned[path].push_back({rawMember(request.body, "data"), false});
    return {200, json, kvEnvelope(versionMetadata(current + 1, false))};
  }
  if (method == "DELETE") {
    if (last) last->deleted = true;
    return {204, {}, ""};
  }
  return {405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
}

// What the mount lookup tells about `path`: its versioned mount, or else a version 1 mount named
// after its first segment.
ScriptedReply VaultServer::Impl::mountLookup(const std::string& path) const {
  const std::string* versionedMount = versionedMountOf(path);
  if (!versionedMount) versionedMount = versionedMountOf(path + "/");  // "secret" names the mount "secret/"
  std::string mount = versionedMount ? *versionedMount : path.substr(0, path.find('/')) + "/";
  std::string body =
      R"({"request_id":")" + requestId() +
      R"(","lease_id":"","renewable":false,"lease_duration":0,"data":{"accessor":"kv_1a2b3c4d",)"
      R"("config":{"default_lease_ttl":0,"force_no_cache":false,"max_lease_ttl":0},)"
      R"("description":"key/value secret storage","external_entropy_access":false,"local":false,)"
      R"("options":{"version":")" +
      std::string(versionedMount ? "2" : "1") + R"("},"path":)" + nlohmann::json(mount).dump() +
      R"(,"seal_wrap":false,"type":"kv","uuid":")" + requestId() +
      R"("},"wrap_info":null,"warnings":null,"auth":null})";
  return {200, {{"Content-Type", "application/json"}}, std::move(body)};
}

VaultServer::VaultServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  for (std::string& mount : impl_->options.versionedMounts) {
    if (mount.empty() || mount.back() != '/') mount += '/';
  }
  const ServerOptions& o = impl_->options;
  SSL_CTX* tls = o.tls ? tlsContext(o.certFile, o.keyFile, o.clientCaFile) : nullptr;
  if (tls) {
    // Called for every ClientHello, with or without a server name in it.
    SSL_CTX_set_tlsext_servername_callback(
        tls, +[](SSL* ssl, int*, void* arg) {
          const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
          auto* impl = static_cast<Impl*>(arg);
          std::lock_guard lock(impl->mutex);
          impl->lastServerName = name ? name : "";
          return SSL_TLSEXT_ERR_OK;
        });
    SSL_CTX_set_tlsext_servername_arg(tls, impl_.get());
  }
  impl_->server = std::make_unique<TapServer>(tls);
  // A client that goes away mid-reply must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);

  httplib::Server& server = *impl_->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_payload_max_length(size_t{1} << 30);
  server.set_keep_alive_max_count(100);
  // Routes match the whole target, so absolute-form targets (proxy requests) arrive here too.
  // Bodies are taken through a content reader: httplib's own body reading refuses form-encoded
  // bodies over 8 KiB (413), which is what `curl -d` sends.
  Impl* impl = impl_.get();
  auto withoutBody = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, req.body, res);
  };
  auto withBody = [impl](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    std::string body;
    auto length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
    if (length < (size_t{1} << 30)) body.reserve(length);
    auto append = [&body](const char* data, size_t size) {
      body.append(data, size);
      return true;
    };
    if (req.is_multipart_form_data()) {
      reader([](const httplib::MultipartFormData&) { return true; }, append);  // parts' headers are lost
    } else {
      reader(append);
    }
    impl->handle(req, body, res);
  };
  server.Get(".*", withoutBody);
  server.Options(".*", withoutBody);
  // A DELETE without Content-Length goes to the plain handlers, any POST to the reading ones.
  server.Post(".*", withoutBody).Post(".*", withBody);
  server.Put(".*", withoutBody).Put(".*", withBody);
  server.Patch(".*", withoutBody).Patch(".*", withBody);
  server.Delete(".*", withoutBody).Delete(".*", withBody);

  if (o.port == 0) {
    impl_->port = server.bind_to_any_port(o.host);
  } else {
    impl_->port = server.bind_to_port(o.host, o.port) ? o.port : -1;
  }
  if (impl_->port <= 0) throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port));

  auto listened = std::make_shared<std::atomic<bool>>(false);
  impl_->thread = std::thread([&server, listened] {
    server.listen_after_bind();
    *listened = true;
  });
  // stop() does nothing until the accept loop runs, so do not hand out the server before that.
  while (!server.is_running() && !*listened) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VaultServer::~VaultServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int VaultServer::port() const {
  return impl_->port;
}

std::string VaultServer::url() const {
  const std::string& host = impl_->options.host;
  std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return (impl_->options.tls ? "https://" : "http://") + shownHost + ":" + std::to_string(impl_->port);
}

void VaultServer::putSecret(const std::string& path, const std::string& dataJson) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->versionedMountOf(path)) {
    impl_->versioned[path].push_back({dataJson, false});
  } else {
    impl_->secrets[path] = dataJson;
  }
}

std::optional<std::string> VaultServer::secret(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->versionedMountOf(path)) {
    const Impl::Version* version = impl_->latest(path);
    if (!version || version->deleted) return std::nullopt;
    return version->data;
  }
  auto it = impl_->secrets.find(path);
  if (it == impl_->secrets.end()) return std::nullopt;
  return it->second;
}

int VaultServer::currentVersion(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->versioned.find(path);
  return it == impl_->versioned.end() ? 0 : static_cast<int>(it->second.size());
}

void VaultServer::script(const std::string& method, const std::string& path, ScriptedReply reply, int times) {
  if (times == 0) return;
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.push_back(Impl::Script{method, path, std::move(reply), times});
}

void VaultServer::beforeReply(const std::string& method, const std::string& path,
                              std::function<void()> action, int times) {
  if (times == 0) return;
  std::lock_guard lock(impl_->mutex);
  impl_->hooks.push_back(Impl::Hook{method, path, std::move(action), times});
}

std::string VaultServer::lastServerName() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastServerName;
}

std::vector<RecordedRequest> VaultServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void VaultServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

std::string gzipText(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

void openssl(const std::vector<std::string>& args) {
  RunOptions options;
  options.program = "openssl";
  options.args = args;
  RunResult result = run(options);
  if (result.exitCode != 0) {
    std::string command = "openssl";
    for (const auto& a : args) command += " " + a;
    throw std::runtime_error(command + " failed (exit " + std::to_string(result.exitCode) +
                             "): " + result.err);
  }
}

const std::vector<std::string> kNewEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                            "-nodes"};

void writeFile(const std::string& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

// Signs the request `request` with the CA, giving a certificate with the extensions of
// `section` in `config`.
void signWithCa(const TestCa& ca, const std::string& request, const std::string& config,
                const std::string& section, const std::string& certFile) {
  openssl({"x509", "-req", "-in", request, "-CA", ca.caFile, "-CAkey", ca.caKeyFile, "-set_serial",
           std::to_string(std::random_device{}() | 1u), "-days", "1", "-extfile", config, "-extensions",
           section, "-out", certFile});
}

}  // namespace

TestCa makeTestCa(const std::string& dir, const std::string& serverNames) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::string base = fs::absolute(dir).string();
  std::string config = base + "/openssl.cnf";
  writeFile(config,
            "[req]\n"
            "distinguished_name = dn\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = secrex test\n"
            "[ca_ext]\n"
            "basicConstraints = critical,CA:TRUE\n"
            "keyUsage = critical,keyCertSign,cRLSign\n"
            "subjectKeyIdentifier = hash\n"
            "[server_ext]\n"
            "basicConstraints = critical,CA:FALSE\n"
            "keyUsage = critical,digitalSignature,keyEncipherment\n"
            "extendedKeyUsage = serverAuth\n"
            "subjectAltName = " +
                serverNames +
                "\n"
                "subjectKeyIdentifier = hash\n"
                "authorityKeyIdentifier = keyid,issuer\n");
  TestCa ca{base + "/ca.pem", base + "/server.pem", base + "/server.key", base + "/ca.key"};
  std::string request = base + "/server.csr";

  std::vector<std::string> caArgs = {"req", "-x509", "-config", config, "-extensions", "ca_ext"};
  caArgs.insert(caArgs.end(), kNewEcKey.begin(), kNewEcKey.end());
  caArgs.insert(caArgs.end(),
                {"-keyout", ca.caKeyFile, "-out", ca.caFile, "-days", "1", "-subj", "/CN=secrex test CA"});
  openssl(caArgs);

  std::vector<std::string> requestArgs = {"req", "-new", "-config", config};
  requestArgs.insert(requestArgs.end(), kNewEcKey.begin(), kNewEcKey.end());
  requestArgs.insert(requestArgs.end(), {"-keyout", ca.keyFile, "-out", request, "-subj", "/CN=localhost"});
  openssl(requestArgs);

  signWithCa(ca, request, config, "server_ext", ca.certFile);
  return ca;
}

ClientCert makeClientCert(const TestCa& ca, const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::string base = fs::absolute(dir).string();
  // Named apart from the CA's files, so both can share one folder.
  std::string config = base + "/client.cnf", request = base + "/client.csr";
  writeFile(config,
            "[req]\n"
            "distinguished_name = dn\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = secrex test client\n"
            "[client_ext]\n"
            "basicConstraints = critical,CA:FALSE\n"
            "keyUsage = critical,digitalSignature\n"
            "extendedKeyUsage = clientAuth\n"
            "subjectKeyIdentifier = hash\n"
            "authorityKeyIdentifier = keyid,issuer\n");
  ClientCert cert{base + "/client.pem", base + "/client.key"};
  std::vector<std::string> requestArgs = {"req", "-new", "-config", config};
  requestArgs.insert(requestArgs.end(), kNewEcKey.begin(), kNewEcKey.end());
  requestArgs.insert(requestArgs.end(),
                     {"-keyout", cert.keyFile, "-out", request, "-subj", "/CN=secrex test client"});
  openssl(requestArgs);
  signWithCa(ca, request, config, "client_ext", cert.certFile);
  return cert;
}

}  // namespace testsupport
