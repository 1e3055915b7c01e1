#include "vault/http.h"

#include <cerrno>
#include <cstdlib>

#include "cli/file.h"
#include "cli/quote.h"
#include "cli/settings.h"
#include "vault/clientenv.h"
#include "vault/kv.h"
#include "vault/transport.h"

namespace vault {
namespace {

// How many times a write that another writer overtook is read, changed and sent again.
constexpr int kOvertakenRetries = 3;

std::string urlOf(const std::string& path) {
  // Joined as plain text: no slash added or removed, nothing escaped.
  return cli::Settings::instance().getString("ADDR") + "/v1/" + path;
}

struct TokenFile {
  std::string token;
  std::string error;
};

// What `vault login` leaves in ~/.vault-token, without the line break around it. A file that is
// not there means no token; one that is there but cannot be read is an error rather than a
// request quietly sent without the token the user logged in for.
const TokenFile& tokenFile() {
  static const TokenFile file = [] {
    TokenFile out;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return out;
    std::string name = std::string(home) + "/.vault-token";
    if (cli::FileResult failed = cli::readWholeFile(name, out.token)) {
      bool missing = failed->operation == "open" && (failed->errnum == ENOENT || failed->errnum == ENOTDIR);
      if (!missing) out.error = failed->error().message;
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

// Sends one request of the client, with the headers every request carries: the token (from
// Settings, else the token file), X-Vault-Request, the namespace when there is one, and the JSON
// content type on writes.
HttpResult sendVault(const std::string& method, const std::string& path, const std::string* body) {
  cli::Settings& settings = cli::Settings::instance();
  std::string token = settings.getString("TOKEN");
  if (!settings.isSet("TOKEN")) {
    const TokenFile& file = tokenFile();
    if (!file.error.empty()) return {std::nullopt, file.error};
    token = file.token;
  }
  HttpRequest request{method, urlOf(path), {{"X-Vault-Token", token}, {"X-Vault-Request", "true"}}, body};
  if (const std::string& space = clientEnvironment().nameSpace; !space.empty())
    request.headers.emplace_back("X-Vault-Namespace", space);
  if (method != "GET") request.headers.emplace_back("Content-Type", "application/json");
  return send(request);
}

Failure notFound(const std::string& path) {
  return Error{404, "path " + path + " was not found"};
}

// Text from the server goes into messages only through cli::escapedText: escape sequences in it
// would otherwise act on the user's terminal, and a huge body would fill it.

// The failure of a read answered with a status it does not accept: the reply's "errors".
Failure refusal(const HttpResponse& response) {
  JsonObject reply = readJsonObject(response.body);
  auto errors = reply.find("errors");
  return Error{response.status,
               cli::escapedText(errors == reply.end() ? plainText(JsonValue()) : plainText(errors->second))};
}

// The failure of a write answered with a status it does not accept: the reply's body.
Error writeRefusal(const HttpResponse& response) {
  return Error{response.status, cli::escapedText(response.body)};
}

Failure noDataObject(const std::string& path) {
  return Error{200, "the reply to the read of " + path + " held no data object"};
}

// Learns (once per run) the versioned mount that holds `path`.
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

GetResult readVersioned(const std::string& path, const std::string& mount) {
  HttpResult result = sendVault("GET", versionedDataPath(path, mount), nullptr);
  if (!result.response) return {std::nullopt, Failure(result.error), std::nullopt};
  HttpResponse& response = *result.response;
  switch (response.status) {
    case 200: {
      JsonObject reply = readOwnedJsonObject(std::move(response.body));
      std::optional<long long> version = versionIn(reply);
      auto data = reply.find("data");
      JsonObject* outer = data == reply.end() ? nullptr : data->second.object();
      auto inner = outer ? outer->find("data") : JsonObject::iterator();
      if (!outer || inner == outer->end()) return {std::nullopt, noDataObject(path), version};
      // A deleted or destroyed latest version reads as no data: the secret is gone.
      if (std::holds_alternative<std::nullptr_t>(inner->second.v))
        return {std::nullopt, notFound(path), version};
      if (!inner->second.isObject()) return {std::nullopt, noDataObject(path), version};
      return {std::move(*inner->second.object()), std::nullopt, version};
    }
    case 204:
      return {SecretData{}, std::nullopt, std::nullopt};
    case 404:
      // A deleted latest version still counts: the next write must name it.
      return {std::nullopt, notFound(path), versionIn(readJsonObject(response.body)).value_or(0)};
    default:
      return {std::nullopt, refusal(response), std::nullopt};
  }
}

// Writes the secret's JSON text (deletes the secret when it is empty) on a versioned mount.
std::optional<Failure> writeVersioned(const std::string& path, const std::string& mount, std::string& text,
                                      std::optional<long long> basis) {
  const std::string dataPath = versionedDataPath(path, mount);
  HttpResult result;
  if (text.empty()) {
    // Removes the latest version, as deleting a secret does on such a mount.
    result = sendVault("DELETE", dataPath, nullptr);
  } else {
    if (!basis) {
      GetResult current = readVersioned(path, mount);
      if (current.failure && !current.failure->isNotFound()) return current.failure;
      basis = current.version;
    }
    std::size_t textSize = text.size();
    wrapWriteBody(text, basis);
    result = sendVault("POST", dataPath, &text);
    unwrapWriteBody(text, textSize);
  }
  if (!result.response) return Failure(result.error);
  HttpResponse& response = *result.response;
  // The engine answers a write with the new version's metadata (200), a delete with 204.
  if (response.status == 200 || response.status == 204) return std::nullopt;
  return Failure(writeRefusal(response), isCasMismatch(response.status, response.body));
}

std::optional<Failure> writeText(const std::string& path, std::string& text, std::optional<long long> basis) {
  std::optional<std::string> mount = knownVersionedMount(path);
  if (!mount) {
    HttpResult result = text.empty() ? sendVault("DELETE", path, nullptr) : sendVault("POST", path, &text);
    if (!result.response) return Failure(result.error);
    HttpResponse& response = *result.response;
    if (!isVersionedMountReply(response.status, response.body)) {
      if (response.status == 204) return std::nullopt;
      return Failure(writeRefusal(response));
    }
    MountLookup lookup = learnMount(path);
    if (!lookup.mount) return Failure(lookup.error);
    mount = lookup.mount;
  }
  return writeVersioned(path, *mount, text, basis);
}

Failure overtakenTooOften(const std::string& path) {
  return Failure("gave up writing " + path + ": another writer changed it before each of " +
                 std::to_string(kOvertakenRetries + 1) + " tries");
}

}  // namespace

GetResult GetSecret(const std::string& path) {
  if (std::optional<std::string> mount = knownVersionedMount(path)) return readVersioned(path, *mount);
  HttpResult result = sendVault("GET", path, nullptr);
  if (!result.response) return {std::nullopt, Failure(result.error), std::nullopt};
  HttpResponse& response = *result.response;
  switch (response.status) {
    case 200: {
      JsonObject reply = readOwnedJsonObject(std::move(response.body));
      auto data = reply.find("data");
      if (data == reply.end() || !data->second.isObject())
        return {std::nullopt, noDataObject(path), std::nullopt};
      return {std::move(*data->second.object()), std::nullopt, std::nullopt};
    }
    case 204:
      return {SecretData{}, std::nullopt, std::nullopt};
    case 404: {
      if (!isVersionedMountReply(response.status, response.body))
        return {std::nullopt, notFound(path), std::nullopt};
      MountLookup lookup = learnMount(path);
      if (!lookup.mount) return {std::nullopt, Failure(lookup.error), std::nullopt};
      return readVersioned(path, *lookup.mount);
    }
    default:
      return {std::nullopt, refusal(response), std::nullopt};
  }
}

std::optional<Failure> PostSecret(const std::string& path, const SecretData& secret,
                                  std::optional<long long> basis) {
  std::string text = secret.empty() ? std::string() : writeJson(secret);
  return writeText(path, text, basis);
}

std::optional<Failure> PostSecret(const std::string& path, SecretData&& secret,
                                  std::optional<long long> basis) {
  std::string text = secret.empty() ? std::string() : writeJson(std::move(secret));
  return writeText(path, text, basis);
}

std::optional<Failure> UpdateSecret(const std::string& path, bool createMissing, const SecretChange& change) {
  for (int attempt = 0;; ++attempt) {
    GetResult current = GetSecret(path);
    SecretData secret;
    if (current.secret)
      secret = std::move(*current.secret);
    else if (!createMissing || !current.failure->isNotFound())
      return current.failure;
    // Only a versioned mount (where the read gives a version) can refuse a write as overtaken.
    bool lastTry = !current.version || attempt == kOvertakenRetries;
    if (std::optional<Failure> failed = change(secret, lastTry)) return failed;
    std::optional<Failure> failure = PostSecret(path, std::move(secret), current.version);
    if (!failure || !failure->isOvertaken()) return failure;
    if (attempt == kOvertakenRetries) return overtakenTooOften(path);
  }
}

std::optional<Failure> ReplaceSecret(const std::string& path, SecretData&& secret) {
  std::string text = secret.empty() ? std::string() : writeJson(std::move(secret));
  for (int attempt = 0;; ++attempt) {
    // Without a basis, a versioned mount is asked for its latest version at each try.
    std::optional<Failure> failure = writeText(path, text, std::nullopt);
    if (!failure || !failure->isOvertaken()) return failure;
    if (attempt == kOvertakenRetries) return overtakenTooOften(path);
  }
}

}  // namespace vault
