#include "vault/login.h"

#include <algorithm>
#include <string_view>

#include "platform/file.h"
#include "vault/json.h"
#include "vault/request.h"
#include "vault/url.h"

namespace vault {
namespace {

// One path segment: "%" and "/" are escaped first, so that a name holding them stays one
// segment of its own text; the path escapes then cover "?", "#", blanks and the rest.
std::string pathSegment(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '%')
      out += "%25";
    else if (c == '/')
      out += "%2F";
    else
      out += c;
  }
  return percentEscaped(out, EscapeSet::Path);
}

std::string trimmedSlashes(const std::string& mount) {
  std::size_t first = mount.find_first_not_of('/');
  if (first == std::string::npos) return "";
  return mount.substr(first, mount.find_last_not_of('/') - first + 1);
}

const JsonValue* member(const JsonObject& object, const std::string& name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace

bool takesUserNameInPath(const std::string& method) {
  return method == "userpass" || method == "ldap" || method == "okta" || method == "radius";
}

LoginResult logIn(const std::string& mount, const std::optional<std::string>& userName,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string path = "auth/" + trimmedSlashes(mount) + "/login";
  if (userName) path += "/" + pathSegment(*userName);
  JsonObject body;
  for (const auto& [name, value] : fields) body[name] = JsonValue(value);
  std::string text = writeJsonCompact(body);
  HttpResult result = sendVaultWithoutToken("POST", path, &text);
  if (!result.response) return {std::nullopt, Failure(result.error)};
  const HttpResponse& response = *result.response;
  if (response.status != 200) return {std::nullopt, refusal(response)};

  JsonObject reply = readJsonObject(response.body);
  const JsonValue* auth = member(reply, "auth");
  const JsonObject* authObject = auth ? auth->object() : nullptr;
  const JsonValue* token = authObject ? member(*authObject, "client_token") : nullptr;
  if (!token || !token->string() || token->string()->empty())
    return {std::nullopt, Failure(Error{response.status, "the reply holds no auth.client_token"})};

  LoginReply out;
  out.token = *token->string();
  if (const JsonValue* policies = member(*authObject, "policies"))
    if (const auto* list = std::get_if<JsonArray>(&policies->v))
      for (const JsonValue& policy : *list)
        if (policy.string()) out.policies.push_back(*policy.string());
  if (const JsonValue* lease = member(*authObject, "lease_duration"))
    if (const auto* number = std::get_if<JsonNumber>(&lease->v))
      out.leaseSeconds = number->value > 0 ? static_cast<long long>(number->value) : 0;
  if (const JsonValue* metadata = member(*authObject, "metadata"))
    if (const JsonObject* entries = metadata->object())
      for (const auto& [name, value] : *entries)  // a std::map: sorted by name already
        if (value.string()) out.metadata.emplace_back(name, *value.string());
  return {std::move(out), std::nullopt};
}

StoredToken storeToken(const std::string& token) {
  std::optional<std::string> file = tokenFilePath();
  if (!file) return {"", Failure("no home directory to keep the token file in (HOME is not set)")};
  // Without a line break, as other clients of the server write it; every reader trims blanks. The
  // owner's alone even where an older file let others read it: the token is a credential.
  if (platform::FileResult failed = platform::writeFileReplacingOwnerOnly(*file, token))
    return {*file, Failure(failed->message())};
  return {*file, std::nullopt};
}

}  // namespace vault
