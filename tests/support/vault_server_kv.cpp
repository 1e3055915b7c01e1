// The key/value engines of the loopback server: the version 1 store, the versioned engine and
// the mount lookup.
//
// Paths below a versioned mount are kept apart from the version-1 store, as a list of versions
// per secret (the path users write, "secret/app"); the JSON bodies written there are parsed to
// check them, and the text of their data member is stored as it was sent, so that numbers keep
// their digits as the real engine keeps them.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "support/vault_server_parts.h"

namespace testsupport {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string requestId() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += digits[random() % 16];
  }
  return id;
}

// A reply of the versioned engine: the common envelope around `data`.
std::string kvEnvelope(const std::string& data, const std::string& warnings = "null") {
  return R"({"request_id":")" + requestId() +
         R"(","lease_id":"","renewable":false,"lease_duration":0,"data":)" + data +
         R"(,"wrap_info":null,"warnings":)" + warnings + R"(,"auth":null,"mount_type":"kv"})";
}

// The metadata of one version. Every version carries the same fixed times, so that replies can
// be compared as text.
std::string versionMetadata(int version, bool deleted) {
  return R"({"created_time":"2026-12-15T08:00:00.000000Z","custom_metadata":null,"deletion_time":")" +
         std::string(deleted ? "2026-12-15T08:00:01.000000Z" : "") + R"(","destroyed":false,"version":)" +
         std::to_string(version) + "}";
}

// The end of the JSON value that starts at `at` (a valid document is assumed).
size_t endOfValue(const std::string& text, size_t at) {
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth <= 0) return depth < 0 ? i : i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
  }
  return text.size();
}

// The text of the top-level member `key` of a valid JSON object, exactly as written.
std::string rawMember(const std::string& text, const std::string& key) {
  size_t i = text.find('{') + 1;
  auto skipBlanks = [&] { i = text.find_first_not_of(" \t\r\n", i); };
  for (;;) {
    skipBlanks();
    if (i == std::string::npos || text[i] != '"') return "";
    size_t nameEnd = endOfValue(text, i);
    std::string name = nlohmann::json::parse(text.substr(i, nameEnd - i)).get<std::string>();
    i = text.find(':', nameEnd) + 1;
    skipBlanks();
    size_t valueEnd = endOfValue(text, i);
    if (name == key) return text.substr(i, valueEnd - i);
    i = text.find_first_of(",}", valueEnd);
    if (i == std::string::npos || text[i] == '}') return "";
    ++i;
  }
}

}  // namespace

// The key/value engine's answer; called with the mutex held.
ScriptedReply VaultServer::Impl::engineReply(const RecordedRequest& request) {
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  if (std::optional<ScriptedReply> login = loginReply(request)) return *login;
  if (!tokenAccepted(request)) {
    return {403, json, R"({"errors":["permission denied"]})"};
  }
  static const std::string prefix = "/v1/";
  std::string key =
      request.path.rfind(prefix, 0) == 0 ? percentDecode(request.path.substr(prefix.size())) : "";
  const std::string& method = request.method;
  static const std::string lookupPrefix = "sys/internal/ui/mounts/";
  if ((method == "GET" || method == "HEAD") && key.rfind(lookupPrefix, 0) == 0) {
    return mountLookup(key.substr(lookupPrefix.size()));
  }
  if (std::optional<ScriptedReply> listed = listReply(request, key)) return *listed;
  if (const std::string* mount = versionedMountOf(key)) return versionedReply(request, *mount, key);

  auto stored = key.empty() ? secrets.end() : secrets.find(key);

  if ((method == "GET" || method == "HEAD") && stored != secrets.end()) {
    std::string envelope = R"({"request_id":")" + requestId() +
                           R"(","lease_id":"","renewable":false,"lease_duration":2764800,"data":)";
    envelope.reserve(envelope.size() + stored->second.size() + 64);
    envelope += stored->second;
    envelope += R"(,"wrap_info":null,"warnings":null,"auth":null})";
    return {200, json, std::move(envelope)};
  }
  if (method == "GET" || method == "HEAD" || key.empty()) return {404, json, R"({"errors":[]})"};
  if (method == "POST" || method == "PUT") {
    secrets[key] = request.body;
    return {204, {}, ""};
  }
  if (method == "DELETE") {
    secrets.erase(key);
    return {204, {}, ""};
  }
  return {405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
}

const std::string* VaultServer::Impl::versionedMountOf(const std::string& path) const {
  const std::string* found = nullptr;
  for (const std::string& mount : options.versionedMounts) {
    if (path.rfind(mount, 0) == 0 && (!found || mount.size() > found->size())) found = &mount;
  }
  return found;
}

const VaultServer::Impl::Version* VaultServer::Impl::latest(const std::string& path) const {
  auto it = versioned.find(path);
  return it == versioned.end() || it->second.empty() ? nullptr : &it->second.back();
}

// The versioned engine's answer for `key` (the request path without "/v1/", decoded) under
// `mount`; called with the mutex held.
ScriptedReply VaultServer::Impl::versionedReply(const RecordedRequest& request, const std::string& mount,
                                                const std::string& key) {
  const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
  const std::string& method = request.method;
  const bool read = method == "GET" || method == "HEAD", write = method == "POST" || method == "PUT";
  std::string rest = key.substr(mount.size());
  static const std::string dataPrefix = "data/", deletePrefix = "delete/";

  if (write && rest.rfind(deletePrefix, 0) == 0 && rest.size() > deletePrefix.size()) {
    // Deletes the versions named, whichever is the latest; numbers of versions not written are
    // passed over, as the engine does.
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    const nlohmann::json* numbers = body.is_object() && body.contains("versions") ? &body["versions"] : nullptr;
    if (!numbers || !numbers->is_array() || numbers->empty())
      return {400, json, R"({"errors":["no version number provided"]})"};
    auto stored = versioned.find(mount + rest.substr(deletePrefix.size()));
    for (const nlohmann::json& number : *numbers) {
      if (!number.is_number_integer()) return {400, json, R"({"errors":["error parsing versions"]})"};
      std::int64_t version = number.get<std::int64_t>();
      if (stored != versioned.end() && version >= 1 && version <= static_cast<std::int64_t>(stored->second.size()))
        stored->second[version - 1].deleted = true;
    }
    return {204, {}, ""};
  }
  if (rest.rfind(dataPrefix, 0) != 0 || rest.size() == dataPrefix.size()) {
    // The version-1 form of a path (or any other path the engine does not serve): the engine
    // answers with a warning and no "errors", which clients must recognise as the sign of a
    // versioned mount.
    const char* command = read ? "get" : write ? "put" : method == "DELETE" ? "delete" : nullptr;
    if (!command) return {405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
    return {404, json,
            kvEnvelope("null",
                       std::string(R"(["Invalid path for a versioned K/V secrets engine. See the API docs )"
                                   R"(for the appropriate API endpoints to use. If using the Vault CLI, )"
                                   R"(use 'vault kv )") +
                           command + R"(' for this operation."])")};
  }

  std::string path = mount + rest.substr(dataPrefix.size());
  auto stored = versioned.find(path);
  Version* last = stored == versioned.end() || stored->second.empty() ? nullptr : &stored->second.back();
  // The current version counts deleted versions too: a write after a delete makes the next one.
  int current = last ? static_cast<int>(stored->second.size()) : 0;
  if (read) {
    if (!last) return {404, json, R"({"errors":[]})"};
    std::string data = last->deleted ? "null" : last->data;
    std::string body =
        kvEnvelope(R"({"data":)" + data + R"(,"metadata":)" + versionMetadata(current, last->deleted) + "}");
    return {last->deleted ? 404 : 200, json, std::move(body)};
  }
  if (write) {
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object()) {
      return {400, json, R"({"errors":["no data provided"]})"};
    }
    if (body.contains("options") && body["options"].is_object() && body["options"].contains("cas") &&
        !body["options"]["cas"].is_null()) {
      const nlohmann::json& cas = body["options"]["cas"];
      if (!cas.is_number_integer() || cas.get<std::int64_t>() != current) {
        return {400, json, R"({"errors":["check-and-set parameter did not match the current version"]})"};
      }
    }
    versioned[path].push_back({rawMember(request.body, "data"), false});
    return {200, json, kvEnvelope(versionMetadata(current + 1, false))};
  }
  if (method == "DELETE") {
    if (last) last->deleted = true;
    return {204, {}, ""};
  }
  return {405, json, R"({"errors":["1 error occurred:\n\t* unsupported operation\n\n"]})"};
}

// What the mount lookup tells about `path`: its versioned mount, or else a version 1 mount named
// after its first segment.
ScriptedReply VaultServer::Impl::mountLookup(const std::string& path) const {
  const std::string* versionedMount = versionedMountOf(path);
  if (!versionedMount) versionedMount = versionedMountOf(path + "/");  // "secret" names the mount "secret/"
  std::string mount = versionedMount ? *versionedMount : path.substr(0, path.find('/')) + "/";
  std::string body =
      R"({"request_id":")" + requestId() +
      R"(","lease_id":"","renewable":false,"lease_duration":0,"data":{"accessor":"kv_1a2b3c4d",)"
      R"("config":{"default_lease_ttl":0,"force_no_cache":false,"max_lease_ttl":0},)"
      R"("description":"key/value secret storage","external_entropy_access":false,"local":false,)"
      R"("options":{"version":")" +
      std::string(versionedMount ? "2" : "1") + R"("},"path":)" + nlohmann::json(mount).dump() +
      R"(,"seal_wrap":false,"type":"kv","uuid":")" + requestId() +
      R"("},"wrap_info":null,"warnings":null,"auth":null})";
  return {200, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace testsupport
