// The minimal libcurl linked into the program: nothing to load, nothing that can be missing.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "vault/curl_library.h"

// The loaders of the texts of OpenSSL's reasons, which its start would otherwise run at every run
// (see bindCurl). They are part of the library linked in; its public loaders are once-only, and
// the start below has used that once.
extern "C" int ossl_err_load_crypto_strings(void);
extern "C" int ossl_err_load_SSL_strings(void);

namespace vault {
namespace {

// The digits from `at` up to `close` (not included), at least one; `at` is moved past `close`.
bool digitsUpTo(std::string_view text, std::size_t& at, char close) {
  std::size_t start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == start || at == text.size() || text[at] != close) return false;
  ++at;
  return true;
}

// Where the code of "error:XXXXXXXX:lib(N)::reason(M)" at `at` ends, or 0 when none stands there.
std::size_t numberedReasonEnd(std::string_view text, std::size_t at) {
  std::size_t p = at + 6;  // after "error:"
  for (std::size_t i = 0; i < 8; ++i, ++p)
    if (p >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[p]))) return 0;
  if (text.substr(p, 5) != ":lib(") return 0;
  p += 5;
  if (!digitsUpTo(text, p, ')') || text.substr(p, 9) != "::reason(") return 0;
  p += 9;
  return digitsUpTo(text, p, ')') ? p : 0;
}

}  // namespace

bool bindCurl(Curl& c, std::string&) {
  // OpenSSL, linked in with it, would otherwise free every table it built (methods, names, error
  // strings) at exit: a twentieth of an https read's time, spent on memory the system takes back
  // at once anyway. It has nothing to write out at exit, so nothing is lost. The texts of its
  // reasons, a few thousand of them, are loaded only when a failure is to be told
  // (withTlsReasons): another twentieth.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS, nullptr);
  c = Curl{&::curl_global_init,         &::curl_easy_init,     &::curl_easy_setopt,  &::curl_easy_getinfo,
           &::curl_easy_strerror,       &::curl_easy_reset,    &::curl_slist_append, &::curl_slist_free_all,
           &::curl_version_info,        &::curl_multi_init,    &::curl_multi_setopt, &::curl_multi_add_handle,
           &::curl_multi_remove_handle, &::curl_multi_perform, &::curl_multi_poll,   &::curl_multi_info_read,
           &::curl_multi_strerror};
  return true;
}

std::string withTlsReasons(std::string text) {
  for (std::size_t at = text.find("error:"); at != std::string::npos; at = text.find("error:", at + 1)) {
    std::size_t end = numberedReasonEnd(text, at);
    if (end == 0) continue;
    static const bool loaded = ossl_err_load_crypto_strings() && ossl_err_load_SSL_strings();
    (void)loaded;
    char written[256];
    ERR_error_string_n(std::strtoul(text.substr(at + 6, 8).c_str(), nullptr, 16), written, sizeof written);
    text.replace(at, end - at, written);
  }
  return text;
}

}  // namespace vault
