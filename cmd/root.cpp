// The root command, the global flags and the settings they feed.
#include "cli/envfile.h"
#include "cli/settings.h"
#include "cmd/commands.h"

namespace cmd {
namespace {

// Applies the .env file of the working directory and lets settings consult the environment.
// A missing or malformed file is not reported: settings then come from flags and environment.
void initEnv() {
  cli::EnvFileLoader{}.load(".env");
  cli::Settings::instance().automaticEnv();
}

}  // namespace

void addRootSettings(cli::Command& root) {
  root.initializers.push_back(initEnv);
  cli::Flag& addr =
      root.persistentFlags.addString("addr", "a", "http://127.0.0.1:8200", "Address to the vault server");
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
  addGenerateFigSpecCommand(*root);
  addCommand(*root, passwordCommand());
  addCommand(*root, readCommand());
  addRootSettings(*root);
  addCommand(*root, uploadCommand());
  addCommand(*root, writeCommand());
  return root;
}
}  // namespace cmd
