// libcurl: either linked into the program (the minimal build) or loaded at the first request
// (the system's library), so that the commands that never reach the server (help, completion at
// every Tab press) do not pay for loading it and the libraries it pulls in. Only the entry points
// listed here are used.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>
#include <vector>

namespace vault {

// The libcurl entry points we use, resolved from the library at run time.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_version_info) version_info;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
};

// The library and the handles of the process. Every request is carried by the one multi handle,
// which keeps the connections between requests, so the requests of one run share a connection;
// requests sent together (exchangeAll) go out on it side by side.
struct CurlLibrary {
  Curl curl{};
  CURL* handle = nullptr;  // none when the library could not be loaded or started
  CURLM* multi = nullptr;
  std::vector<CURL*> more;  // the handles of further requests sent together, made as needed
  std::string loadError;   // then: why, as the user sees it
  std::string userAgent;   // "secrex libcurl/VERSION"
};

// Loads and starts the library at the first call; later calls get the same.
CurlLibrary& curlLibrary();

// `text` (a failure's description from the library) with the TLS library's reasons written out
// where they stand as numbers ("error:0A00010B:lib(20)::reason(267)"). The library linked in
// loads those texts only when a failure needs them (curl_linked.cpp); the system's has them.
std::string withTlsReasons(std::string text);

// Fills in the entry points, or says why they cannot be had: loaded from the system's library
// (curl_loaded.cpp) or bound to the library linked in (curl_linked.cpp).
bool bindCurl(Curl& curl, std::string& error);

}  // namespace vault
