#include "vault/request.h"

#include <cerrno>

#include "cli/command.h"
#include "cli/quote.h"
#include "cli/settings.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "vault/clientenv.h"
#include "vault/kv.h"

namespace vault {

std::string urlOf(const std::string& path) {
  // Joined as plain text: no slash added or removed, nothing escaped.
  return cli::Settings::instance().getString("ADDR") + "/v1/" + path;
}

namespace {

struct TokenFile {
  std::string token;
  std::string error;
};

// A token is some hundred bytes (a batch token a few hundred); no server takes a header of this
// size. A larger file is no token file.
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

cli::Output* warningStream = nullptr;

// What `vault login` leaves in ~/.vault-token, without the line break around it. A file that is
// not there means no token; one that is there but cannot be read is an error rather than a
// request quietly sent without the token the user logged in for. Something that is no token file
// at all (a FIFO, which would hold the run forever, a device, a file of megabytes) is skipped
// with a warning.
const TokenFile& tokenFile() {
  static const TokenFile file = [] {
    TokenFile out;
    std::optional<std::string> path = tokenFilePath();
    if (!path) return out;
    const std::string& name = *path;
    if (platform::FileResult failed = platform::readRegularFile(name, out.token, kMaxTokenFileBytes)) {
      bool missing = failed->operation == "open" && (failed->errnum == ENOENT || failed->errnum == ENOTDIR);
      if (failed->refusedByRule())
        (warningStream ? *warningStream : cli::standardError())
            << "Warning: skipping " << name << ": " << failed->reason << '\n';
      else if (!missing)
        out.error = failed->message();
      out.token.clear();
      return out;
    }
    const char* blanks = " \t\r\n\v\f";
    out.token.erase(out.token.find_last_not_of(blanks) + 1);
    out.token.erase(0, out.token.find_first_not_of(blanks));
    return out;
  }();
  return file;
}

// The request with every header but the token, which the caller puts first when there is one.
HttpResult sendWith(const std::optional<std::string>& token, const std::string& method, const std::string& path,
                    const std::string* body, BodySource* bodySource) {
  HttpRequest request{method, urlOf(path), {}, body, bodySource};
  if (token) request.headers.emplace_back("X-Vault-Token", *token);
  request.headers.emplace_back("X-Vault-Request", "true");
  if (const std::string& space = clientEnvironment().nameSpace; !space.empty())
    request.headers.emplace_back("X-Vault-Namespace", space);
  if (method != "GET") request.headers.emplace_back("Content-Type", "application/json");
  return send(request);
}

}  // namespace

std::optional<std::string> tokenFilePath() {
  std::optional<std::string> home = platform::homeDirectory();
  if (!home) return std::nullopt;
  return *home + "/.vault-token";
}

HttpResult sendVault(const std::string& method, const std::string& path, const std::string* body,
                     BodySource* bodySource) {
  cli::Settings& settings = cli::Settings::instance();
  std::string token = settings.getString("TOKEN");
  if (!settings.isSet("TOKEN")) {
    const TokenFile& file = tokenFile();
    if (!file.error.empty()) return {std::nullopt, file.error};
    token = file.token;
  }
  return sendWith(token, method, path, body, bodySource);
}

HttpResult sendVaultWithoutToken(const std::string& method, const std::string& path, const std::string* body) {
  return sendWith(std::nullopt, method, path, body, nullptr);
}

Failure notFound(const std::string& path) {
  return Error{404, "path " + path + " was not found"};
}

Failure refusal(const HttpResponse& response) {
  JsonObject reply = readJsonObject(response.body);
  auto errors = reply.find("errors");
  return Error{response.status,
               cli::escapedText(errors == reply.end() ? plainText(JsonValue()) : plainText(errors->second))};
}

Error writeRefusal(const HttpResponse& response) {
  return Error{response.status, cli::escapedText(response.body)};
}

MountLookup learnMount(const std::string& path) {
  HttpResult result = sendVault("GET", "sys/internal/ui/mounts/" + path, nullptr);
  if (!result.response) return {std::nullopt, result.error};
  MountLookup lookup = readMountLookup(path, result.response->status, result.response->body);
  if (lookup.mount)
    rememberVersionedMount(*lookup.mount);
  else
    lookup.error = cli::escapedText(lookup.error);  // it may quote the server
  return lookup;
}

void setWarningStream(cli::Output& err) {
  warningStream = &err;
}

}  // namespace vault
