// The minimal libcurl linked into the program: nothing to load, nothing that can be missing.
#include <openssl/crypto.h>

#include "vault/curl_library.h"

namespace vault {

bool bindCurl(Curl& c, std::string&) {
  // OpenSSL, linked in with it, would otherwise free every table it built (methods, names, error
  // strings) at exit: a twentieth of an https read's time, spent on memory the system takes back
  // at once anyway. It has nothing to write out at exit, so nothing is lost.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  c = Curl{&::curl_global_init,         &::curl_easy_init,     &::curl_easy_setopt,  &::curl_easy_getinfo,
           &::curl_easy_strerror,       &::curl_easy_reset,    &::curl_slist_append, &::curl_slist_free_all,
           &::curl_version_info,        &::curl_multi_init,    &::curl_multi_setopt, &::curl_multi_add_handle,
           &::curl_multi_remove_handle, &::curl_multi_perform, &::curl_multi_poll,   &::curl_multi_info_read,
           &::curl_multi_strerror};
  return true;
}

}  // namespace vault
