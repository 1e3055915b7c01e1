/*
 * Reads the Vault client settings from environment variables into one ClientEnvironment and checks
 * each value with the parsers here, which cover booleans, durations, host names and IP addresses.
 * readClientEnvironment reads the variables in a fixed order, and its fail lambda keeps only the
 * first error, so later variables are still read and set. clientEnvironment and systemCaDirectory
 * each compute their result once, in a function-local static, and hand out the same object on
 * every later call.
 */
#include "vault/clientenv.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli/quote.h"
#include "platform/environment.h"
#include "vault/system_ca.h"

namespace vault {
namespace {

// An unset variable and an empty one both give "", and every caller treats "" as not set.
std::string variable(const char* name) {
  return platform::environmentValue(name).value_or("");
}

// invalid("VAULT_SKIP_VERIFY", "maybe", "want true or false") gives "invalid VAULT_SKIP_VERIFY ",
// then the value as cli::quote writes it, then ": want true or false".
std::string invalid(const char* name, const std::string& value, const std::string& wanted) {
  return "invalid " + std::string(name) + " " + cli::quote(value) + ": " + wanted;
}

// The unit at the start of `text` and its length in nanoseconds; units are tried longest first
// so that "ms" is not read as "m".
bool readUnit(std::string_view& text, double& nanoseconds) {
  // The order matters: "ms" stands before "m", so "5ms" reads as 5e6 ns rather than 5 minutes
  // followed by a stray "s".
  static const struct {
    std::string_view name;
    double nanoseconds;
  } kUnits[] = {{"ns", 1},  {"us", 1e3}, {"\xC2\xB5s", 1e3}, {"\xCE\xBCs", 1e3}, {"ms", 1e6},
                {"s", 1e9}, {"m", 60e9}, {"h", 3600e9},      {"d", 86400e9}};
  for (const auto& unit : kUnits) {
    if (text.starts_with(unit.name)) {
      text.remove_prefix(unit.name.size());
      nanoseconds = unit.nanoseconds;
      return true;
    }
  }
  return false;
}

}  // namespace

// Only these exact spellings are accepted; "yes", " true" and "tRUE" give nullopt.
std::optional<bool> parseBoolean(const std::string& text) {
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"})
    if (text == yes) return true;
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"})
    if (text == no) return false;
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parseDuration(const std::string& input) {
  std::string_view text = input;
  // One leading "+" is allowed. A "-" leaves no digits before it, so negative durations fail at
  // the number check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  bool bare = text.find_first_not_of("0123456789") == std::string_view::npos;
  // A text made only of digits counts seconds and is limited to 12 digits. "1.5" is not bare, so
  // it needs a unit; with none, readUnit fails on the empty rest.
  if (bare && text.size() > 12) return std::nullopt;
  double total = 0;  // nanoseconds
  while (!text.empty()) {
    std::size_t digits = text.find_first_not_of("0123456789.");
    std::string_view number = text.substr(0, digits);
    // The check rejects a missing number (as in "s" or "-5s"), a lone ".", two dots such as
    // "1.2.3s", and numbers longer than 20 characters. ".5s" and "5.s" pass.
    if (number.empty() || number == "." || number.find('.') != number.rfind('.') || number.size() > 20)
      return std::nullopt;
    text.remove_prefix(number.size());
    double unit = 1e9;  // a bare number counts seconds
    if (!bare && !readUnit(text, unit)) return std::nullopt;
    total += std::strtod(std::string(number).c_str(), nullptr) * unit;
  }
  // The cap is 100 years of 365 days in nanoseconds, about 3.15e18. The millisecond count cast
  // below is then at most about 3.15e12.
  if (total > 1e9 * 86400 * 365 * 100) return std::nullopt;  // beyond any sensible limit
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(total / 1e6)));
}

namespace {

// A name passes when it has eight lowercase hex digits, a dot, then one or more decimal digits, so
// the length is at least 10. "0123abcd.0" passes; "0123ABCD.0" and "0123abcd.r0" fail.
bool isHashedName(const char* name) {
  std::size_t length = std::strlen(name);
  if (length < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = name[i];
    bool ok = i < 8 ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') : i == 8 || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Labels hold letters, digits and "-", each 1 to 63 characters long, with at most 253 characters
// in all. Empty labels fail, so "a..b", ".a" and a trailing "a." are all rejected.
bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;  // the length of the label so far
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return label > 0;
}

bool isIpv4Address(std::string_view text) {
  int parts = 0;
  while (parts < 4) {
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(text[digits])))
      value = value * 10 + (text[digits++] - '0');
    if (digits == 0 || value > 255) return false;
    text.remove_prefix(digits);
    if (++parts < 4) {
      if (!text.starts_with('.')) return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}

// Eight groups of one to four hex digits joined by colons, "::" once for a run of zero groups,
// the last two groups perhaps written as an IPv4 address. No zone ("%eth0"): it is no name a
// certificate can hold.
bool isIpv6Address(std::string_view text) {
  // A second "::" is rejected. The search starts at gap + 1, so ":::" is caught too.
  std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  // The lambda returns the number of groups, or -1 for a bad one, such as an empty group from a
  // stray colon. A dotted last group must be IPv4 and counts as two groups.
  auto countGroups = [](std::string_view part, bool mayEndInIpv4) -> int {
    if (part.empty()) return 0;
    int groups = 0;
    for (;;) {
      std::size_t colon = part.find(':');
      std::string_view group = part.substr(0, colon);
      if (colon == std::string_view::npos && mayEndInIpv4 && group.find('.') != std::string_view::npos)
        return isIpv4Address(group) ? groups + 2 : -1;
      if (group.empty() || group.size() > 4 ||
          group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return -1;
      ++groups;
      if (colon == std::string_view::npos) return groups;
      part.remove_prefix(colon + 1);
    }
  };
  if (gap == std::string_view::npos) return countGroups(text, true) == 8;
  int before = countGroups(text.substr(0, gap), false);
  int after = countGroups(text.substr(gap + 2), true);
  // "::" stands for at least one zero group, so the written groups must number 7 or fewer. "::1"
  // gives 0 + 1; "1::2:3:4:5:6:7:8" gives 1 + 7 = 8 and fails.
  return before >= 0 && after >= 0 && before + after <= 7;
}

}  // namespace

// Brackets are stripped only for the IPv6 test, and the result always carries them: "::1" and
// "[::1]" both give "[::1]". A host name is checked as given, so "[host]" is rejected.
std::optional<std::string> serverNameAsHost(const std::string& name) {
  std::string_view address = name;
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (isIpv6Address(address)) return "[" + std::string(address) + "]";
  if (isHostName(name)) return name;  // IPv4 addresses among them
  return std::nullopt;
}

// The scan stops at the first hashed name. An error opening or reading the directory ends the loop
// and gives false.
bool isHashedCertificateDirectory(const std::string& dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error))
    if (isHashedName(entry->path().filename().string().c_str())) return true;
  return false;
}

// Empty when the platform gives no directory or when its directory holds no hashed names.
const std::string& systemCaDirectory() {
  static const std::string dir = [] {
    std::string systemDir = systemCertificateDirectory();
    return !systemDir.empty() && isHashedCertificateDirectory(systemDir) ? systemDir : std::string();
  }();
  return dir;
}

ClientEnvironment readClientEnvironment() {
  ClientEnvironment env;
  // Only the first failure is kept; later variables are still read and set.
  auto fail = [&env](std::string message) {
    if (env.error.empty()) env.error = std::move(message);
  };

  env.caFile = variable("VAULT_CACERT");
  env.caDir = variable("VAULT_CAPATH");
  // The SSL_CERT_ pair is read only when both VAULT_ variables are empty, and only the VAULT_ pair
  // sets trustOnlyNamed.
  if (env.caFile.empty() && env.caDir.empty()) {
    env.caFile = variable("SSL_CERT_FILE");
    env.caDir = variable("SSL_CERT_DIR");
  } else {
    env.trustOnlyNamed = true;
    if (!env.caFile.empty()) env.caDir.clear();  // a named CA file is the whole of what is trusted
  }

  env.clientCert = variable("VAULT_CLIENT_CERT");
  env.clientKey = variable("VAULT_CLIENT_KEY");
  // The certificate and the key must be set together; setting either one alone is an error.
  if (env.clientCert.empty() != env.clientKey.empty())
    fail(env.clientCert.empty()
             ? "VAULT_CLIENT_KEY is set but VAULT_CLIENT_CERT is not: a client key needs its certificate"
             : "VAULT_CLIENT_CERT is set but VAULT_CLIENT_KEY is not: a client certificate needs its key");

  if (std::string name = variable("VAULT_TLS_SERVER_NAME"); !name.empty()) {
    if (std::optional<std::string> host = serverNameAsHost(name))
      env.tlsServerName = *host;
    else
      fail(invalid("VAULT_TLS_SERVER_NAME", name, "want a host name or an IP address"));
  }
  if (std::string skip = variable("VAULT_SKIP_VERIFY"); !skip.empty()) {
    if (std::optional<bool> value = parseBoolean(skip))
      env.skipVerify = *value;
    else
      fail(invalid("VAULT_SKIP_VERIFY", skip, "want true or false"));
  }

  env.nameSpace = variable("VAULT_NAMESPACE");

  // A zero duration is valid but leaves timeout unset. timeoutText keeps the user's own spelling
  // of the value.
  if (std::string timeout = variable("VAULT_CLIENT_TIMEOUT"); !timeout.empty()) {
    std::optional<std::chrono::milliseconds> value = parseDuration(timeout);
    if (!value)
      fail(invalid("VAULT_CLIENT_TIMEOUT", timeout, "want seconds or a duration such as 30s or 2m"));
    else if (value->count() > 0)  // zero means no limit
      env.timeout = value, env.timeoutText = timeout;
  }

  if (std::string retries = variable("VAULT_MAX_RETRIES"); !retries.empty()) {
    // At most four digits and no sign, so atoi gets 0 to 9999 and cannot overflow. "10000", "+1"
    // and "-1" are rejected.
    bool digits = retries.size() <= 4 && retries.find_first_not_of("0123456789") == std::string::npos;
    if (digits)
      env.maxRetries = std::atoi(retries.c_str());
    else
      fail(invalid("VAULT_MAX_RETRIES", retries, "want a number of retries from 0 to 9999"));
  }
  return env;
}

// The environment is read on the first call only; changes made to it later are not seen.
const ClientEnvironment& clientEnvironment() {
  static const ClientEnvironment env = readClientEnvironment();
  return env;
}

}  // namespace vault
