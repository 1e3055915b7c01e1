// The auth methods of the loopback server: logins that issue tokens, and the check that later
// requests carry one of them. A login is answered as the server's auth methods answer it: the
// token and what it may do under "auth", nothing under "data".
#include <nlohmann/json.hpp>

#include "support/vault_server_parts.h"

namespace testsupport {

namespace {

// The login path of a method: "/v1/auth/<mount>/login", and for userpass ".../login/<username>".
// Nothing when the request is not that method's login; `userName` is set for userpass.
bool isLoginOf(const LoginMethod& method, const std::string& path, std::optional<std::string>& userName) {
  std::string prefix = "/v1/auth/" + method.mount + "/login";
  if (path.rfind(prefix, 0) != 0) return false;
  std::string rest = path.substr(prefix.size());
  if (method.type == "userpass") {
    if (rest.size() < 2 || rest[0] != '/') return false;
    userName = rest.substr(1);
    return true;
  }
  return rest.empty();
}

// The body's members when it is an object of strings only.
std::optional<std::map<std::string, std::string>> stringFields(const std::string& body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : parsed.items()) {
    if (!value.is_string()) return std::nullopt;
    fields[name] = value.get<std::string>();
  }
  return fields;
}

}  // namespace

std::optional<ScriptedReply> VaultServer::Impl::loginReply(const RecordedRequest& request) {
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  for (const LoginMethod& method : options.loginMethods) {
    std::optional<std::string> userName;
    if (!isLoginOf(method, request.path, userName)) continue;
    if (request.method != "POST" && request.method != "PUT")
      return ScriptedReply{405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
    std::optional<std::map<std::string, std::string>> fields = stringFields(request.body);
    if (fields && userName) (*fields)["username"] = *userName;
    if (!fields || *fields != method.fields) return ScriptedReply{400, json, R"({"errors":["invalid credentials"]})"};

    std::string token = "hvs." + method.mount + "-" + std::to_string(issuedTokens.size() + 1);
    issuedTokens.push_back(token);
    nlohmann::json metadata = method.metadata;
    if (userName) metadata["username"] = *userName;
    nlohmann::json auth = {{"client_token", token},
                           {"accessor", "accessor-" + std::to_string(issuedTokens.size())},
                           {"policies", method.policies},
                           {"token_policies", method.policies},
                           {"metadata", metadata},
                           {"lease_duration", method.ttl},
                           {"renewable", true},
                           {"entity_id", "entity-" + method.mount},
                           {"token_type", "service"},
                           {"orphan", true}};
    nlohmann::json reply = {{"request_id", "login"}, {"lease_id", ""},       {"renewable", false},
                            {"lease_duration", 0},   {"data", nullptr},      {"wrap_info", nullptr},
                            {"warnings", nullptr},   {"auth", std::move(auth)}};
    return ScriptedReply{200, json, reply.dump()};
  }
  return std::nullopt;
}

bool VaultServer::Impl::tokenAccepted(const RecordedRequest& request) const {
  if (options.requiredToken.empty() && options.loginMethods.empty()) return true;
  std::optional<std::string> token = request.header("x-vault-token");
  if (!token) return false;
  if (!options.requiredToken.empty() && *token == options.requiredToken) return true;
  return std::find(issuedTokens.begin(), issuedTokens.end(), *token) != issuedTokens.end();
}

std::vector<std::string> VaultServer::issuedTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->issuedTokens;
}

}  // namespace testsupport
