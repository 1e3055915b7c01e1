// The minimal libcurl linked into the program: nothing to load, nothing that can be missing.
#include "vault/curl_library.h"

namespace vault {

bool bindCurl(Curl& c, std::string&) {
  c = Curl{&::curl_global_init,         &::curl_easy_init,     &::curl_easy_setopt,  &::curl_easy_getinfo,
           &::curl_easy_strerror,       &::curl_easy_reset,    &::curl_slist_append, &::curl_slist_free_all,
           &::curl_version_info,        &::curl_multi_init,    &::curl_multi_setopt, &::curl_multi_add_handle,
           &::curl_multi_remove_handle, &::curl_multi_perform, &::curl_multi_poll,   &::curl_multi_info_read,
           &::curl_multi_strerror};
  return true;
}

}  // namespace vault
