#include "vault/curl_library.h"

#include <dlfcn.h>

namespace vault {
namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

template <typename F>
bool resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

CurlLibrary load() {
  CurlLibrary out;
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    out.loadError = std::string("cannot load the HTTP library: ") + (why ? why : kLibraryName);
    return out;
  }
  Curl& c = out.curl;
  bool ok = resolve(library, "curl_global_init", c.global_init) &&
            resolve(library, "curl_easy_init", c.easy_init) &&
            resolve(library, "curl_easy_setopt", c.easy_setopt) &&
            resolve(library, "curl_easy_perform", c.easy_perform) &&
            resolve(library, "curl_easy_getinfo", c.easy_getinfo) &&
            resolve(library, "curl_easy_strerror", c.easy_strerror) &&
            resolve(library, "curl_easy_reset", c.easy_reset) &&
            resolve(library, "curl_slist_append", c.slist_append) &&
            resolve(library, "curl_slist_free_all", c.slist_free_all) &&
            resolve(library, "curl_version_info", c.version_info);
  if (!ok) {
    out.loadError = std::string("cannot load the HTTP library: ") + kLibraryName + " lacks a needed function";
    return out;
  }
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
  static CurlLibrary library = load();
  return library;
}

}  // namespace vault
