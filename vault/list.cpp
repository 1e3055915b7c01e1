#include "vault/list.h"

#include <algorithm>

#include "vault/json.h"
#include "vault/kv.h"
#include "vault/request.h"

namespace vault {
namespace {

// "secret/app/" and "secret/app" name the same folder; the requests use the form without the
// final slash, and the walk's paths are joined to it with one.
std::string folderPath(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? "" : path.substr(0, end + 1);
}

// The names in a listing reply's data.keys, sorted. Anything there that is not a string is no
// name a later request could use, and is passed over.
std::vector<std::string> namesIn(const std::string& body) {
  std::vector<std::string> names;
  JsonObject reply = readJsonObject(body);
  auto data = reply.find("data");
  const JsonObject* object = data == reply.end() ? nullptr : data->second.object();
  auto keys = object ? object->find("keys") : JsonObject::const_iterator{};
  const auto* list = object && keys != object->end() ? std::get_if<JsonArray>(&keys->second.v) : nullptr;
  if (list)
    for (const JsonValue& key : *list)
      if (const std::string* name = key.string(); name && !name->empty()) names.push_back(*name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The reply to a listing request of `shown` (the path as the user gave it).
ListResult listingOf(const std::string& shown, HttpResult&& result) {
  if (!result.response) return {{}, Failure(result.error)};
  HttpResponse& response = *result.response;
  if (response.status == 404) return {{}, notFound(shown)};
  if (response.status != 200) return {{}, refusal(response)};
  std::vector<std::string> names = namesIn(response.body);
  if (names.empty()) return {{}, notFound(shown)};
  return {std::move(names), std::nullopt};
}

ListResult listVersioned(const std::string& shown, const std::string& folder, const std::string& mount) {
  return listingOf(shown, sendVault("GET", versionedMetadataPath(folder, mount) + "?list=true", nullptr));
}

ListResult listFolder(const std::string& shown, const std::string& folder) {
  if (std::optional<KnownMount> known = versionedMountFor(folder)) {
    ListResult listed = listVersioned(shown, folder, known->mount);
    if (!known->remembered) return listed;
    if (!listed.failure) {
      confirmMount(known->mount);
      return listed;
    }
    forgetRememberedMount(known->mount);
  }
  HttpResult result = sendVault("GET", folder + "?list=true", nullptr);
  if (result.response && isVersionedMountReply(result.response->status, result.response->body)) {
    MountLookup lookup = learnMount(folder);
    if (!lookup.mount) return {{}, Failure(lookup.error)};
    return listVersioned(shown, folder, *lookup.mount);
  }
  return listingOf(shown, std::move(result));
}

// The folders listed side by side. A folder of a mount not yet known to be versioned whose
// listing shows that it is (the mount was not learnt with the walk's path) is listed again once
// its mount is found, on its own.
std::vector<ListResult> listFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> requests;
  std::vector<bool> throughMount;
  requests.reserve(folders.size());
  for (const std::string& folder : folders) {
    std::optional<std::string> mount = knownVersionedMount(folder);
    throughMount.push_back(mount.has_value());
    requests.push_back((mount ? versionedMetadataPath(folder, *mount) : folder) + "?list=true");
  }
  std::vector<ListResult> listed;
  listed.reserve(folders.size());
  for (std::size_t i = 0; HttpResult & result : sendVaultAll(requests)) {
    const std::string& folder = folders[i];
    bool versioned = !throughMount[i++] && result.response &&
                     isVersionedMountReply(result.response->status, result.response->body);
    listed.push_back(versioned ? listFolder(folder + "/", folder)
                               : listingOf(folder + "/", std::move(result)));
  }
  return listed;
}

}  // namespace

ListResult ListNames(const std::string& path) {
  return listFolder(path, folderPath(path));
}

WalkResult WalkSecrets(const std::string& path) {
  WalkResult walk;
  const std::string top = folderPath(path);
  ListResult first = listFolder(path, top);
  if (first.failure) {
    walk.failure = std::move(first.failure);
    return walk;
  }
  // The folders found in the last listings: the next ones to list, all at once.
  std::vector<std::string> folders;
  const auto take = [&](const std::string& folder, std::vector<std::string>&& names) {
    for (std::string& name : names) {
      std::string full = folder + "/" + name;
      if (full.back() == '/')
        folders.push_back(folderPath(full));
      else
        walk.secrets.push_back(std::move(full));
    }
  };
  take(top, std::move(first.names));
  while (!folders.empty()) {
    std::vector<std::string> level = std::move(folders);
    folders.clear();
    for (std::size_t i = 0; ListResult & listed : listFolders(level)) {
      const std::string& folder = level[i++];
      if (listed.failure) {
        if (!listed.failure->isNotFound()) walk.refused.push_back({folder + "/", std::move(*listed.failure)});
        continue;
      }
      take(folder, std::move(listed.names));
    }
  }
  std::sort(walk.secrets.begin(), walk.secrets.end());
  std::sort(walk.refused.begin(), walk.refused.end(),
            [](const RefusedFolder& a, const RefusedFolder& b) { return a.folder < b.folder; });
  return walk;
}

}  // namespace vault
