// The system's libcurl, loaded when the first request is made.
#include <dlfcn.h>

#include "vault/curl_library.h"

namespace vault {
namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

// Casts what dlsym finds to the type of the Curl member it fills; false when the library has no
// such symbol.
template <typename F>
bool resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

}  // namespace

bool bindCurl(Curl& c, std::string& error) {
  // RTLD_NOW binds every symbol at load, so a library whose dependencies are missing fails here
  // and not at its first call; RTLD_LOCAL keeps its symbols from resolving those of libraries
  // loaded later.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    // dlerror can return null, so the library's name is put in its place.
    error = std::string("cannot load the HTTP library: ") + (why ? why : kLibraryName);
    return false;
  }
  // && stops at the first missing symbol; the members resolved before it stay filled, and the
  // failure is reported as a missing function.
  bool ok = resolve(library, "curl_global_init", c.global_init) &&
            resolve(library, "curl_easy_init", c.easy_init) &&
            resolve(library, "curl_easy_setopt", c.easy_setopt) &&
            resolve(library, "curl_easy_getinfo", c.easy_getinfo) &&
            resolve(library, "curl_easy_strerror", c.easy_strerror) &&
            resolve(library, "curl_easy_reset", c.easy_reset) &&
            resolve(library, "curl_slist_append", c.slist_append) &&
            resolve(library, "curl_slist_free_all", c.slist_free_all) &&
            resolve(library, "curl_version_info", c.version_info) &&
            resolve(library, "curl_multi_init", c.multi_init) &&
            resolve(library, "curl_multi_setopt", c.multi_setopt) &&
            resolve(library, "curl_multi_add_handle", c.multi_add_handle) &&
            resolve(library, "curl_multi_remove_handle", c.multi_remove_handle) &&
            resolve(library, "curl_multi_perform", c.multi_perform) &&
            resolve(library, "curl_multi_poll", c.multi_poll) &&
            resolve(library, "curl_multi_info_read", c.multi_info_read) &&
            resolve(library, "curl_multi_strerror", c.multi_strerror);
  if (!ok) error = std::string("cannot load the HTTP library: ") + kLibraryName + " lacks a needed function";
  return ok;
}

// The system's libcurl starts its TLS library with every text loaded.
std::string withTlsReasons(std::string text) {
  return text;
}

}  // namespace vault
