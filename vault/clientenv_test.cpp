/*
 * Checks the parsers of durations and booleans, the reading of the client variables (the
 * precedence of the trust variables, the errors that name a bad variable, the checking of
 * VAULT_TLS_SERVER_NAME) and the detection of hashed certificate directories. Each case that reads
 * variables first builds a Variables, which blanks the variables listed in its constructor, sets
 * the case's own, and puts the old values back when it goes out of scope. The cases call
 * readClientEnvironment rather than clientEnvironment, because the latter keeps what it read at
 * its first call and would not see the next case's variables.
 */
#include "vault/clientenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "cli/quote.h"
#include "platform/environment.h"

namespace vault {
namespace {

// Units add up and fractions are allowed: "1m30s" is 60'000 + 30'000 = 90'000 ms. "500us" comes
// out as 1 ms, not 0, and a number of seconds too large to hold is refused rather than wrapped.
TEST(ClientEnvironment, ParsesDurations) {
  struct Case {
    const char* text;
    long long ms;  // -1: refused
  };
  const Case cases[] = {
      {"30", 30'000},
      {"0", 0},
      {"30s", 30'000},
      {"2m", 120'000},
      {"1m30s", 90'000},
      {"1.5s", 1'500},
      {"250ms", 250},
      {"1h", 3'600'000},
      {"1d", 86'400'000},
      {"500us", 1},
      {"+5s", 5'000},
      {"", -1},
      {"s", -1},
      {"-5s", -1},
      {"5x", -1},
      {"1.2.3s", -1},
      {"5 s", -1},
      {"abc", -1},
      {"99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    std::optional<std::chrono::milliseconds> parsed = parseDuration(c.text);
    // A negative expected value marks text that must be refused, so `parsed` must be empty.
    if (c.ms < 0)
      EXPECT_FALSE(parsed) << c.text;
    else
      EXPECT_EQ(parsed.value_or(std::chrono::milliseconds(-1)).count(), c.ms) << c.text;
  }
}

TEST(ClientEnvironment, ParsesBooleans) {
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_EQ(parseBoolean(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) EXPECT_EQ(parseBoolean(no), false) << no;
  // Only whole spellings count: mixed case such as "tRuE", a leading blank and the English words
  // "yes"/"no" are all refused.
  for (const char* bad : {"", "yes", "no", "2", "tRuE", " true"}) EXPECT_FALSE(parseBoolean(bad)) << bad;
}

// For one case: the variables read here are exactly the ones given (the others empty, which counts
// as unset); the old values come back after.
class Variables {
 public:
  // Blanking every listed variable first keeps a value from the shell running the tests out of the
  // case; the case's own values are applied after, so they win.
  explicit Variables(const std::vector<std::pair<const char*, const char*>>& values) {
    for (const char* name :
         {"SSL_CERT_FILE", "SSL_CERT_DIR", "VAULT_CACERT", "VAULT_CAPATH", "VAULT_CLIENT_CERT",
          "VAULT_CLIENT_KEY", "VAULT_SKIP_VERIFY", "VAULT_CLIENT_TIMEOUT", "VAULT_MAX_RETRIES",
          "VAULT_TLS_SERVER_NAME"}) {
      // A variable that was unset is saved as "" and comes back empty, which the reader treats as
      // unset.
      saved_.emplace_back(name, platform::environmentValue(name).value_or(""));
      platform::setEnvironmentValue(name, "");
    }
    for (const auto& [name, value] : values) platform::setEnvironmentValue(name, value);
  }
  ~Variables() {
    for (const auto& [name, value] : saved_) platform::setEnvironmentValue(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Once VAULT_CACERT or VAULT_CAPATH is set, neither generic variable is used, even for the slot
// the Vault one leaves empty: with SSL_CERT_FILE and VAULT_CAPATH set, caFile stays "". When both
// Vault variables are set, the file wins and caDir is "".
TEST(ClientEnvironment, VaultTrustVariablesReplaceTheGenericOnes) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string caFile, caDir;
    bool onlyNamed;
  };
  const Case cases[] = {
      {{}, "", "", false},
      {{{"SSL_CERT_FILE", "/s.pem"}, {"SSL_CERT_DIR", "/sdir"}}, "/s.pem", "/sdir", false},
      {{{"SSL_CERT_FILE", "/s.pem"}, {"VAULT_CACERT", "/v.pem"}}, "/v.pem", "", true},
      {{{"SSL_CERT_FILE", "/s.pem"}, {"VAULT_CAPATH", "/vdir"}}, "", "/vdir", true},
      {{{"VAULT_CACERT", "/v.pem"}, {"VAULT_CAPATH", "/vdir"}}, "/v.pem", "", true},
  };
  for (const Case& c : cases) {
    // Scoped to the iteration, so each case's variables are restored before the next is set.
    Variables set(c.env);
    ClientEnvironment env = readClientEnvironment();
    EXPECT_EQ(env.caFile, c.caFile);
    EXPECT_EQ(env.caDir, c.caDir);
    EXPECT_EQ(env.trustOnlyNamed, c.onlyNamed);
    EXPECT_EQ(env.error, "");
  }
}

TEST(ClientEnvironment, HashedCertificateDirectoryIsKnownByItsHashNames) {
  namespace fs = std::filesystem;
  // A random number in the name keeps parallel or leftover runs from sharing the directory.
  fs::path dir = fs::temp_directory_path() / ("secrex-cadir-" + std::to_string(std::random_device()()));
  struct Case {
    std::vector<const char*> files;
    bool hashed;
  };
  // One file named by eight lowercase hex digits, a dot and a number is enough. The last case
  // shows near misses that do not count: uppercase hex, no number after the dot, seven digits, a
  // letter in the number, or an extension after it.
  const Case cases[] = {
      {{}, false},
      {{"ca-certificates.crt", "Some_Root_CA.pem"}, false},
      {{"ca-certificates.crt", "1a2b3c4d.0"}, true},
      {{"00ff00ff.12"}, true},
      {{"1A2B3C4D.0", "1a2b3c4d.", "1a2b3c4.0", "1a2b3c4d.r0", "1a2b3c4d.0.pem"}, false},
  };
  for (const Case& c : cases) {
    // Emptied and made again, so each case sees only its own files.
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const char* name : c.files) std::ofstream(dir / name) << "x";
    EXPECT_EQ(isHashedCertificateDirectory(dir.string()), c.hashed) << (c.files.empty() ? "" : c.files[0]);
  }
  fs::remove_all(dir);
  // A directory that does not exist is not a hashed one.
  EXPECT_FALSE(isHashedCertificateDirectory(dir.string()));
}

TEST(ClientEnvironment, BadValuesAreErrorsNamingTheVariable) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string error;
  };
  const Case cases[] = {
      {{{"VAULT_SKIP_VERIFY", "yes"}}, "invalid VAULT_SKIP_VERIFY \"yes\": want true or false"},
      {{{"VAULT_CLIENT_TIMEOUT", "soon"}},
       "invalid VAULT_CLIENT_TIMEOUT \"soon\": want seconds or a duration such as 30s or 2m"},
      {{{"VAULT_MAX_RETRIES", "-1"}},
       "invalid VAULT_MAX_RETRIES \"-1\": want a number of retries from 0 to 9999"},
      {{{"VAULT_CLIENT_CERT", "/c.pem"}},
       "VAULT_CLIENT_CERT is set but VAULT_CLIENT_KEY is not: a client certificate needs its key"},
      {{{"VAULT_CLIENT_KEY", "/k.pem"}},
       "VAULT_CLIENT_KEY is set but VAULT_CLIENT_CERT is not: a client key needs its certificate"},
      {{{"VAULT_SKIP_VERIFY", "1"}, {"VAULT_CLIENT_TIMEOUT", "0"}, {"VAULT_MAX_RETRIES", "3"}}, ""},
  };
  // A bad value does not throw; it shows up only in `error`, worded with the variable's name and
  // the value in quotes.
  for (const Case& c : cases) {
    Variables set(c.env);
    EXPECT_EQ(readClientEnvironment().error, c.error);
  }
  Variables set({{"VAULT_SKIP_VERIFY", "1"}, {"VAULT_CLIENT_TIMEOUT", "0"}, {"VAULT_MAX_RETRIES", "3"}});
  ClientEnvironment env = readClientEnvironment();
  EXPECT_TRUE(env.skipVerify);
  EXPECT_FALSE(env.timeout);  // zero: no limit
  EXPECT_EQ(env.maxRetries, 3);
}

// The server name takes the place of the address's host in the URL the request is made for: only
// a host name or an IP address may stand there, or the request (and the token) would go elsewhere.
TEST(ClientEnvironment, TlsServerNameIsAHostNameOrAnIpAddress) {
  // A refused name leaves tlsServerName empty and sets the error. An IPv6 address comes back in
  // brackets whether or not it was given with them.
  struct Case {
    const char* name;
    const char* host;  // as the request's URL writes it; nullptr: refused
  };
  // Refused: anything carrying a port, path, scheme, user or fragment, a trailing or doubled dot,
  // a non-ASCII letter, an underscore, a zone after "%", more than eight IPv6 groups, two "::",
  // and a bad or extra embedded IPv4 part.
  const Case cases[] = {
      {"vault.internal", "vault.internal"},
      {"Vault-1.EXAMPLE.com", "Vault-1.EXAMPLE.com"},
      {"localhost", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"::1", "[::1]"},
      {"[::1]", "[::1]"},
      {"fe80::1:2", "[fe80::1:2]"},
      {"2001:db8:0:0:0:0:0:1", "[2001:db8:0:0:0:0:0:1]"},
      {"::ffff:192.0.2.1", "[::ffff:192.0.2.1]"},
      {"1:2:3:4:5:6:7::", "[1:2:3:4:5:6:7::]"},
      {"localhost/", nullptr},
      {"vault.internal:8200", nullptr},
      {"https://vault.internal", nullptr},
      {"vault.internal/v1/x", nullptr},
      {"evil.example#", nullptr},
      {"user@vault.internal", nullptr},
      {"vault internal", nullptr},
      {" vault.internal", nullptr},
      {"vault.internal.", nullptr},
      {".vault", nullptr},
      {"a..b", nullptr},
      {"b\u00fccher.example", nullptr},
      {"vault_1.internal", nullptr},
      {"vault\n.internal", nullptr},
      {"[vault.internal]", nullptr},
      {"[::1]:8200", nullptr},
      {"[::1", nullptr},
      {"::1]", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1::2::3", nullptr},
      {":::", nullptr},
      {"12345::1", nullptr},
      {"fe80::1%eth0", nullptr},
      {"::ffff:192.0.2.256", nullptr},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
  };
  for (const Case& c : cases) {
    Variables set(std::vector<std::pair<const char*, const char*>>{{"VAULT_TLS_SERVER_NAME", c.name}});
    ClientEnvironment env = readClientEnvironment();
    if (c.host) {
      EXPECT_EQ(env.tlsServerName, c.host) << c.name;
      EXPECT_EQ(env.error, "") << c.name;
    } else {
      // The error quotes the name through cli::quote, so a name holding a newline or blank is
      // shown as it was written.
      EXPECT_EQ(env.tlsServerName, "") << c.name;
      EXPECT_EQ(env.error, "invalid VAULT_TLS_SERVER_NAME " + cli::quote(c.name) +
                               ": want a host name or an IP address")
          << c.name;
    }
  }
  // Empty counts as unset, as for the other variables.
  Variables set(std::vector<std::pair<const char*, const char*>>{{"VAULT_TLS_SERVER_NAME", ""}});
  EXPECT_EQ(readClientEnvironment().error, "");
}

}  // namespace
}  // namespace vault
