#include "vault/curl_library.h"

namespace vault {
namespace {

constexpr long kMaxConnectionsPerHost = 6;

CurlLibrary start() {
  CurlLibrary out;
  Curl& c = out.curl;
  if (!bindCurl(c, out.loadError)) return out;
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || !(out.handle = c.easy_init()) ||
      !(out.multi = c.multi_init())) {
    out.loadError = "cannot start the HTTP library";
    return out;
  }
  // Requests sent together share one connection where the server speaks HTTP/2; where it does
  // not, they take a few connections, no more.
  c.multi_setopt(out.multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  c.multi_setopt(out.multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
  const curl_version_info_data* info = c.version_info(CURLVERSION_NOW);
  out.userAgent = std::string("secrex libcurl/") + (info && info->version ? info->version : "unknown");
  return out;
}

}  // namespace

CurlLibrary& curlLibrary() {
  static CurlLibrary library = start();
  return library;
}

}  // namespace vault
