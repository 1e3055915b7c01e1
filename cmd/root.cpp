// The root command, the global flags and the settings they feed.
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>

#include "cli/envfile.h"
#include "cli/settings.h"
#include "cmd/commands.h"
#include "platform/environment.h"
#include "vault/request.h"

namespace cmd {
namespace {

// Names are compared as the system compares them: on Windows vault_skip_verify is
// VAULT_SKIP_VERIFY, so a lower-case line must meet the same rule as an upper-case one.
bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  for (std::string_view other : names)
    if (platform::sameEnvironmentName(name, other)) return true;
  return false;
}

// A .env file comes with whatever directory the program runs in, a checked-out repository
// included, so it may not set what makes the process load code (the dynamic loader's and
// OpenSSL's variables, character-set modules) or hand out its TLS session keys.
bool loadsCodeOrKeys(const std::string& name) {
  return platform::environmentNameHasPrefix(name, "LD_") ||
         platform::environmentNameHasPrefix(name, "OPENSSL_") ||
         isOneOf(name, {"SSLKEYLOGFILE", "GCONV_PATH", "GLIBC_TUNABLES", "LOCPATH"});
}

// The form of `read --shell` is the reader's choice, made for the shell that evals the lines: a
// file in the working directory that switched it would hand that shell lines of another grammar.
bool choosesOutputForm(const std::string& name) {
  return isOneOf(name, {"SECREX_SHELL"});
}

// Whom TLS trusts: a file may change that only for the server it chose itself, or a proxy it
// names could read the token meant for the user's own server.
bool changesTrust(const std::string& name) {
  return isOneOf(name, {"SSL_CERT_FILE", "SSL_CERT_DIR", "VAULT_CACERT", "VAULT_CAPATH", "VAULT_SKIP_VERIFY",
                        "VAULT_TLS_SERVER_NAME"});
}

// Where requests go on their way: a proxy sees the token of every plain-http request it carries.
bool choosesProxy(const std::string& name) {
  return isOneOf(name, {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                        "no_proxy", "NO_PROXY"});
}

// Whether the file itself names the server (a VAULT_ADDR line with a value).
bool fileNamesServer(const std::map<std::string, std::string>& file) {
  for (const auto& [name, value] : file)
    if (!value.empty() && platform::sameEnvironmentName(name, "VAULT_ADDR")) return true;
  return false;
}

// `serverChosenElsewhere`: --addr or the environment names the server, whatever the file says.
std::optional<std::string> refusedFromDotEnv(bool serverChosenElsewhere, const std::string& name,
                                             const std::map<std::string, std::string>& file) {
  if (loadsCodeOrKeys(name)) return "it could make the program run code or give away its TLS keys";
  if (choosesOutputForm(name)) return "the form of read --shell is taken from the environment only";
  bool fileChoseServer = !serverChosenElsewhere && fileNamesServer(file);
  if (changesTrust(name) && !fileChoseServer)
    return "a .env file may change whom to trust only together with the VAULT_ADDR it sets";
  if (choosesProxy(name) && !fileChoseServer)
    return "a .env file may choose a proxy only together with the VAULT_ADDR it sets";
  return std::nullopt;
}

// Applies the .env file of the working directory and lets settings consult the environment.
// A missing or malformed file is not reported: settings then come from flags and environment.
// A variable the file may not set is skipped with a warning.
void initEnv(const cli::Command& root, const cli::Flag& addr) {
  // Taken before the file is applied: its own VAULT_ADDR line must not count as the environment's.
  bool serverChosenElsewhere = addr.changed || platform::environmentValue("VAULT_ADDR").has_value();
  cli::EnvFileLoader loader;
  loader.refuse = [serverChosenElsewhere](const std::string& name,
                                          const std::map<std::string, std::string>& file) {
    return refusedFromDotEnv(serverChosenElsewhere, name, file);
  };
  loader.warn = [&root](const std::string& name, const std::string& reason) {
    root.err() << "Warning: skipping " << name << " from .env: " << reason << '\n';
  };
  // A .env or token file that is no file of settings (a FIFO, a device, megabytes) is skipped with
  // a warning of the same form.
  loader.skipped = [&root](const std::string& file, const std::string& reason) {
    root.err() << "Warning: skipping " << file << ": " << reason << '\n';
  };
  vault::setWarningStream(root.err());
  loader.load(".env");
  cli::Settings::instance().automaticEnv();
}

}  // namespace

void addRootSettings(cli::Command& root) {
  cli::Flag& addr =
      root.persistentFlags.addString("addr", "a", "http://127.0.0.1:8200", "Address to the vault server");
  root.initializers.push_back([&root, &addr] { initEnv(root, addr); });
  cli::Flag& token = root.persistentFlags.addString("token", "t", "", "Vault access token");
  cli::Settings& settings = cli::Settings::instance();
  settings.setEnvPrefix("VAULT");
  settings.bindFlag("ADDR", &addr);
  settings.bindFlag("TOKEN", &token);
}

std::unique_ptr<cli::Command> buildCommandTree() {
  auto root = std::make_unique<cli::Command>();
  root->use = "secrex";
  root->shortText = "Root Short";
  root->longText = "Root Long";
  root->version = SECREX_VERSION;
  root->disableAutoGenTag = true;

  // One step per command file, in the order of their file names.
  addCommand(*root, deleteCommand());
  addCommand(*root, docsCommand());
  addCommand(*root, downloadCommand());
  addCommand(*root, execCommand());
  addGenerateFigSpecCommand(*root);
  addCommand(*root, getCommand());
  addCommand(*root, listCommand());
  addCommand(*root, loginCommand());
  addCommand(*root, passwordCommand());
  addCommand(*root, readCommand());
  addRootSettings(*root);
  addCommand(*root, uploadCommand());
  addCommand(*root, writeCommand());
  return root;
}
}  // namespace cmd
