#include "vault/request.h"

#include <cerrno>
#include <set>

#include "cli/command.h"
#include "cli/quote.h"
#include "cli/settings.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "vault/clientenv.h"
#include "vault/kv.h"
#include "vault/mount_cache.h"

namespace vault {

namespace {

std::string serverAddress() {
  return cli::Settings::instance().getString("ADDR");
}

// Remembered mounts that a reply in this run has shown to be wrong.
std::set<std::string>& forgottenMounts() {
  static std::set<std::string> mounts;
  return mounts;
}

}  // namespace

std::string urlOf(const std::string& path) {
  // Joined as plain text: no slash added or removed, nothing escaped.
  return serverAddress() + "/v1/" + path;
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

// The request with its headers: the token first when there is one.
HttpRequest requestWith(const std::optional<std::string>& token, const std::string& method,
                        const std::string& path, const std::string* body, BodySource* bodySource) {
  HttpRequest request{method, urlOf(path), {}, body, bodySource};
  if (token) request.headers.emplace_back("X-Vault-Token", *token);
  request.headers.emplace_back("X-Vault-Request", "true");
  if (const std::string& space = clientEnvironment().nameSpace; !space.empty())
    request.headers.emplace_back("X-Vault-Namespace", space);
  if (method != "GET") request.headers.emplace_back("Content-Type", "application/json");
  return request;
}

// The token a request carries: the one set, else the token file's (empty when there is none).
// Nothing, with the error in `error`, when the token file cannot be read.
std::optional<std::string> requestToken(std::string& error) {
  cli::Settings& settings = cli::Settings::instance();
  if (settings.isSet("TOKEN")) return settings.getString("TOKEN");
  const TokenFile& file = tokenFile();
  if (!file.error.empty()) {
    error = file.error;
    return std::nullopt;
  }
  return file.token;
}

}  // namespace

std::optional<std::string> tokenFilePath() {
  std::optional<std::string> home = platform::homeDirectory();
  if (!home) return std::nullopt;
  return *home + "/.vault-token";
}

HttpResult sendVault(const std::string& method, const std::string& path, const std::string* body,
                     BodySource* bodySource) {
  std::string error;
  std::optional<std::string> token = requestToken(error);
  if (!token) return {std::nullopt, error};
  return send(requestWith(token, method, path, body, bodySource));
}

std::vector<HttpResult> sendVaultAll(const std::vector<std::string>& paths) {
  std::string error;
  std::optional<std::string> token = requestToken(error);
  if (!token) return std::vector<HttpResult>(paths.size(), HttpResult{std::nullopt, error});
  std::vector<HttpRequest> requests;
  requests.reserve(paths.size());
  for (const std::string& path : paths) requests.push_back(requestWith(token, "GET", path, nullptr, nullptr));
  return sendAll(requests);
}

HttpResult sendVaultWithoutToken(const std::string& method, const std::string& path, const std::string* body) {
  return send(requestWith(std::nullopt, method, path, body, nullptr));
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
  if (lookup.mount) {
    rememberVersionedMount(*lookup.mount);
    rememberMount(serverAddress(), clientEnvironment().nameSpace, *lookup.mount);
  } else {
    lookup.error = cli::escapedText(lookup.error);  // it may quote the server
  }
  return lookup;
}

std::optional<KnownMount> versionedMountFor(const std::string& path) {
  if (std::optional<std::string> learned = knownVersionedMount(path)) return KnownMount{*learned, false};
  for (const std::string& mount : rememberedMounts(serverAddress(), clientEnvironment().nameSpace))
    if ((path + "/").starts_with(mount) && !forgottenMounts().contains(mount)) return KnownMount{mount, true};
  return std::nullopt;
}

void confirmMount(const std::string& mount) {
  rememberVersionedMount(mount);
}

void forgetRememberedMount(const std::string& mount) {
  forgottenMounts().insert(mount);
  forgetMount(serverAddress(), clientEnvironment().nameSpace, mount);
}

void setWarningStream(cli::Output& err) {
  warningStream = &err;
}

}  // namespace vault
