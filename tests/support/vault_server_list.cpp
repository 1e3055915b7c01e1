// Listing in the loopback server: GET <path>?list=true (and the LIST method) on a version 1
// mount, GET <mount>metadata/<rest>?list=true on a versioned one, answered from the store as the
// engine answers: the names directly below the folder, folders ending in "/", sorted, and 404
// when nothing is below it. A folder refused with 403 is made with script() on its path (the
// query plays no part in matching). A secret whose latest version is deleted keeps its metadata,
// and so its name, as on the real engine.
#include <nlohmann/json.hpp>
#include <set>

#include "support/vault_server_parts.h"

namespace testsupport {

namespace {

bool asksForList(const RecordedRequest& request) {
  if (request.method == "LIST") return true;
  if (request.method != "GET") return false;
  std::size_t query = request.target.find('?');
  if (query == std::string::npos) return false;
  std::string rest = "&" + request.target.substr(query + 1) + "&";
  return rest.find("&list=true&") != std::string::npos;
}

// The names directly below `prefix` ("secret/app/") among the keys of `store`.
template <typename Store>
void addNamesBelow(const Store& store, const std::string& prefix, std::set<std::string>& names) {
  for (auto it = store.lower_bound(prefix); it != store.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    std::string rest = it->first.substr(prefix.size());
    std::size_t slash = rest.find('/');
    if (!rest.empty()) names.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
  }
}

}  // namespace

// Called with the mutex held, for the request path without "/v1/", decoded.
std::optional<ScriptedReply> VaultServer::Impl::listReply(const RecordedRequest& request,
                                                          const std::string& key) const {
  if (!asksForList(request)) return std::nullopt;
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  std::set<std::string> names;
  // "secret" lists the mount "secret/" itself.
  const std::string* mount = versionedMountOf(key);
  if (!mount) mount = versionedMountOf(key + "/");
  if (mount) {
    static const std::string metadata = "metadata/";
    std::string rest = key.size() > mount->size() ? key.substr(mount->size()) : "";
    // Any other path of the mount is the version-1 form: the engine's warning, and no "errors".
    if (rest.rfind(metadata, 0) != 0)
      return ScriptedReply{404, json,
                           R"({"data":null,"warnings":["Invalid path for a versioned K/V secrets engine. )"
                           R"(See the API docs for the appropriate API endpoints to use. If using the )"
                           R"(Vault CLI, use 'vault kv list' for this operation."]})"};
    std::string folder = *mount + rest.substr(metadata.size());
    if (folder.back() != '/') folder += '/';
    addNamesBelow(versioned, folder, names);
  } else {
    std::string folder = key.empty() || key.back() == '/' ? key : key + "/";
    addNamesBelow(secrets, folder, names);
  }
  if (names.empty()) return ScriptedReply{404, json, R"({"errors":[]})"};
  nlohmann::json keys = nlohmann::json::array();
  for (const std::string& name : names) keys.push_back(name);
  return ScriptedReply{200, json,
                       R"({"request_id":"","lease_id":"","renewable":false,"lease_duration":0,"data":{"keys":)" +
                           keys.dump() + R"(},"wrap_info":null,"warnings":null,"auth":null})"};
}

}  // namespace testsupport
