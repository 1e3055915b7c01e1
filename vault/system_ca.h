// Where the platform keeps its trusted CA certificates, as the exchange of each platform knows it
// (exchange_curl.cpp, exchange_windows.cpp); the client variables consult it when no CA is named.
#pragma once

#include <string>

namespace vault {

// The directory of the system's CA certificates under their hash names, for a TLS library that
// reads one (empty where the platform keeps its roots elsewhere).
std::string systemCertificateDirectory();

}  // namespace vault
