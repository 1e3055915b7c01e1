#include "vault/curl_library.h"

namespace vault {
namespace {

CurlLibrary start() {
  CurlLibrary out;
  Curl& c = out.curl;
  if (!bindCurl(c, out.loadError)) return out;
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || !(out.handle = c.easy_init())) {
    out.loadError = "cannot start the HTTP library";
    return out;
  }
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
