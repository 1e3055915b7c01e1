#include "vault/http.h"

#include "cli/settings.h"
#include "vault/transport.h"

namespace vault {
namespace {

std::string secretUrl(const std::string& path) {
  // Joined as plain text: no slash added or removed, nothing escaped.
  return cli::Settings::instance().getString("ADDR") + "/v1/" + path;
}

std::string token() {
  return cli::Settings::instance().getString("TOKEN");
}

}  // namespace

GetResult GetSecret(const std::string& path) {
  HttpRequest request{"GET", secretUrl(path), {{"X-Vault-Token", token()}}, nullptr};
  HttpResult result = send(request);
  if (!result.response) return {std::nullopt, Failure(result.error)};
  HttpResponse& response = *result.response;
  switch (response.status) {
    case 200: {
      JsonObject reply = readOwnedJsonObject(std::move(response.body));
      auto data = reply.find("data");
      if (data == reply.end() || !data->second.isObject())
        return {std::nullopt,
                Failure(Error{200, "the reply to the read of " + path + " held no data object"})};
      return {std::move(*data->second.object()), std::nullopt};
    }
    case 204:
      return {SecretData{}, std::nullopt};
    case 404:
      return {std::nullopt, Failure(Error{404, "path " + path + " was not found"})};
    default: {
      JsonObject reply = readJsonObject(response.body);
      auto errors = reply.find("errors");
      std::string message = errors == reply.end() ? plainText(JsonValue()) : plainText(errors->second);
      return {std::nullopt, Failure(Error{response.status, std::move(message)})};
    }
  }
}

namespace {

// Writes a whole secret, or deletes it when `body` is empty.
std::optional<Failure> sendSecret(const std::string& path, std::string body) {
  HttpRequest request{
      "DELETE", secretUrl(path), {{"X-Vault-Token", token()}, {"Content-Type", "application/json"}}, nullptr};
  if (!body.empty()) {
    request.method = "POST";
    request.body = &body;
  }
  HttpResult result = send(request);
  if (!result.response) return Failure(result.error);
  if (result.response->status == 204) return std::nullopt;
  return Failure(Error{result.response->status, std::move(result.response->body)});
}

}  // namespace

std::optional<Failure> PostSecret(const std::string& path, const SecretData& secret) {
  return sendSecret(path, secret.empty() ? std::string() : writeJson(secret));
}

std::optional<Failure> PostSecret(const std::string& path, SecretData&& secret) {
  return sendSecret(path, secret.empty() ? std::string() : writeJson(std::move(secret)));
}

}  // namespace vault
