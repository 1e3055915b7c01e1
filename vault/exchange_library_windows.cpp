// winhttp.dll, loaded at the first request like libcurl elsewhere, so that the commands that
// never reach the server (help, completion at every Tab press) do not pay for loading it; and
// the sessions of the process, one per proxy.
#include <mutex>
#include <string>

#include "platform/win32.h"
#include "vault/exchange_windows.h"

namespace vault::winhttp {
namespace {

constexpr const wchar_t* kLibraryName = L"winhttp.dll";
// The name the server sees in User-Agent.
constexpr const wchar_t* kUserAgent = L"secrex WinHTTP";

template <typename F>
bool resolve(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

// The system's words for an error of the loader, without the line break it ends with.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text) message = platform::fromWide(std::wstring_view(text, length));
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

Library start() {
  Library out;
  // From the system directory only: a winhttp.dll beside the program or in the working
  // directory is never taken.
  HMODULE module = LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    out.startError = "cannot load the HTTP library: winhttp.dll: " + systemMessage(GetLastError());
    return out;
  }
  Api& a = out.api;
  bool ok = resolve(module, "WinHttpOpen", a.open) && resolve(module, "WinHttpConnect", a.connect) &&
            resolve(module, "WinHttpOpenRequest", a.openRequest) &&
            resolve(module, "WinHttpSetOption", a.setOption) &&
            resolve(module, "WinHttpSetTimeouts", a.setTimeouts) &&
            resolve(module, "WinHttpSetStatusCallback", a.setStatusCallback) &&
            resolve(module, "WinHttpSetCredentials", a.setCredentials) &&
            resolve(module, "WinHttpQueryAuthSchemes", a.queryAuthSchemes) &&
            resolve(module, "WinHttpSendRequest", a.sendRequest) &&
            resolve(module, "WinHttpWriteData", a.writeData) &&
            resolve(module, "WinHttpReceiveResponse", a.receiveResponse) &&
            resolve(module, "WinHttpQueryHeaders", a.queryHeaders) &&
            resolve(module, "WinHttpQueryDataAvailable", a.queryDataAvailable) &&
            resolve(module, "WinHttpReadData", a.readData) &&
            resolve(module, "WinHttpCloseHandle", a.closeHandle);
  if (!ok) out.startError = "cannot load the HTTP library: winhttp.dll lacks a needed function";
  return out;
}

}  // namespace

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    if (handle_) api_->closeHandle(handle_);
    api_ = other.api_;
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Handle::~Handle() {
  if (handle_) api_->closeHandle(handle_);
}

Library& library() {
  static Library library = start();
  return library;
}

HINTERNET session(Library& library, const std::wstring& proxy) {
  // Requests sent together ask from several threads.
  static std::mutex sessionsLock;
  std::lock_guard<std::mutex> hold(sessionsLock);
  auto found = library.sessions.find(proxy);
  if (found != library.sessions.end()) return found->second.get();
  const Api& a = library.api;
  HINTERNET opened = proxy.empty() ? a.open(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, 0)
                                   : a.open(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!opened) return nullptr;
  Handle handle(a, opened);
  // TLS 1.2 at least, as the libcurl build asks. Where TLS 1.3 is unknown (older Windows, Wine)
  // asking for it fails, and TLS 1.2 alone is asked for.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!a.setOption(opened, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    a.setOption(opened, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  // HTTP/2 where the server speaks it, so that requests sent together share one connection.
  // Where it is unknown (older Windows, Wine) the session speaks HTTP/1.1.
  DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
  a.setOption(opened, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  // Redirects are followed by the client's own rules (vault/redirect.h), never by the library.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  a.setOption(opened, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  return library.sessions.emplace(proxy, std::move(handle)).first->second.get();
}

}  // namespace vault::winhttp
