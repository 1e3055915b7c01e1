// libcurl: either linked into the program (the minimal build) or loaded at the first request
// (the system's library), so that the commands that never reach the server (help, completion at
// every Tab press) do not pay for loading it and the libraries it pulls in. Only the entry points
// listed here are used.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>

namespace vault {

// The libcurl entry points we use, resolved from the library at run time.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_version_info) version_info;
};

// The library and the one handle of the process; the handle keeps its connections between
// requests, so the requests of one run share a connection.
struct CurlLibrary {
  Curl curl{};
  CURL* handle = nullptr;  // none when the library could not be loaded or started
  std::string loadError;   // then: why, as the user sees it
  std::string userAgent;   // "secrex libcurl/VERSION"
};

// Loads and starts the library at the first call; later calls get the same.
CurlLibrary& curlLibrary();

// Fills in the entry points, or says why they cannot be had: loaded from the system's library
// (curl_loaded.cpp) or bound to the library linked in (curl_linked.cpp).
bool bindCurl(Curl& curl, std::string& error);

}  // namespace vault
