// The loopback key/value server used by the end-to-end tests and the demo, on cpp-httplib.
//
// Every request goes through one catch-all handler per method, which records it, then answers
// from the scripted replies or from the in-memory store. Replies with a body are sent through a
// sized content provider: httplib never compresses those, so bodies (and scripted
// Content-Encoding headers) reach the client exactly as written here.
#include "support/vault_server.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/vault_server_parts.h"

namespace testsupport {

namespace {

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

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(detail::lowerCase(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

void VaultServer::Impl::handle(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  RecordedRequest record;
  record.method = req.method;
  record.target = req.target;
  record.path = pathOfTarget(req.target);
  record.headers = detail::currentRequestHeaders();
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

VaultServer::VaultServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  for (std::string& mount : impl_->options.versionedMounts) {
    if (mount.empty() || mount.back() != '/') mount += '/';
  }
  const ServerOptions& o = impl_->options;
  SSL_CTX* tls = o.tls ? detail::tlsContext(o.certFile, o.keyFile, o.clientCaFile) : nullptr;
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
  impl_->server = detail::makeTapServer(tls);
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

}  // namespace testsupport
