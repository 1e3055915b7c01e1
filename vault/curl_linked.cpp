// The minimal libcurl linked into the program: nothing to load, nothing that can be missing.
#include "vault/curl_library.h"

namespace vault {

bool bindCurl(Curl& c, std::string&) {
  c = Curl{&::curl_global_init,    &::curl_easy_init,     &::curl_easy_setopt, &::curl_easy_perform,
           &::curl_easy_getinfo,   &::curl_easy_strerror, &::curl_easy_reset,  &::curl_slist_append,
           &::curl_slist_free_all, &::curl_version_info};
  return true;
}

}  // namespace vault
