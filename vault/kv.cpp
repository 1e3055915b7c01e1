/*
 * Recognises versioned key/value mounts and prepares requests for them. isVersionedMountReply
 * spots the 404 warning that a plain-path request gets. readMountLookup checks the reply of the
 * mount lookup. rememberVersionedMount stores the mount in a process-wide list, and
 * knownVersionedMount matches later paths against that list by prefix. The remaining helpers
 * rewrite paths into their data/metadata/delete forms, take versions out of replies, and wrap a
 * write body in place with an optional check-and-set version.
 */
#include "vault/kv.h"

#include <cmath>
#include <vector>

#include "cli/quote.h"

namespace vault {
namespace {

constexpr std::string_view kInvalidPathWarning = "Invalid path for a versioned K/V secrets engine";
constexpr std::string_view kDataPrefix = "{\"data\":";
constexpr std::string_view kCasMismatch = "check-and-set parameter did not match the current version";

// A null object gives null, so lookups can be chained through missing members without checks, as
// in member(objectMember(data, "options"), "version").
const JsonValue* member(const JsonObject* object, const std::string& key) {
  if (!object) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

const JsonObject* objectMember(const JsonObject* object, const std::string& key) {
  const JsonValue* value = member(object, key);
  return value ? value->object() : nullptr;
}

// Accepts only finite, non-negative, integral numbers up to 9e15, which is below 2^53, so each
// accepted double is an exact integer. Zero and -0 pass here (-0 is not < 0) and come back as 0.
// Callers that need a positive version reject those themselves.
std::optional<long long> wholeNumber(const JsonValue* value) {
  const auto* number = value ? std::get_if<JsonNumber>(&value->v) : nullptr;
  if (!number || !std::isfinite(number->value) || number->value < 0 || number->value > 9e15 ||
      std::floor(number->value) != number->value)
    return std::nullopt;
  return static_cast<long long>(number->value);
}

// A function-local static shared by every call for the rest of the process; nothing in this file
// removes entries.
std::vector<std::string>& learnedMounts() {
  static std::vector<std::string> mounts;
  return mounts;
}

}  // namespace

bool isVersionedMountReply(int status, const std::string& body) {
  if (status != 404) return false;
  JsonObject reply = readJsonObject(body);
  // Any "errors" member, even an empty array, rules the reply out.
  if (reply.count("errors")) return false;
  const JsonValue* warnings = member(&reply, "warnings");
  // "warnings" must be an array: a bare string holding the same text does not count.
  const auto* list = warnings ? std::get_if<JsonArray>(&warnings->v) : nullptr;
  if (!list) return false;
  for (const JsonValue& warning : *list)
    if (const std::string* text = warning.string(); text && text->starts_with(kInvalidPathWarning))
      return true;
  return false;
}

MountLookup readMountLookup(const std::string& path, int status, const std::string& body) {
  const std::string why = path + " is on a versioned key/value mount, but ";
  JsonObject reply = readJsonObject(body);
  if (status != 200) {
    const JsonValue* errors = member(&reply, "errors");
    return {std::nullopt, why + "its mount could not be looked up: " + std::to_string(status) + " : " +
                              plainText(errors ? *errors : JsonValue())};
  }
  const JsonObject* data = objectMember(&reply, "data");
  const JsonValue* mountValue = member(data, "path");
  const std::string* mount = mountValue ? mountValue->string() : nullptr;
  // Appending "/" lets the bare path "secret" match the mount "secret/". The trailing-slash check
  // means "kv/" cannot match "kvx/app".
  if (!mount || mount->empty() || mount->back() != '/' || !(path + "/").starts_with(*mount))
    return {std::nullopt, why + "the mount lookup named no mount that holds it"};
  const JsonValue* version = member(objectMember(data, "options"), "version");
  const std::string* versionText = version ? version->string() : nullptr;
  // Version 2 is accepted either as the string "2" or as the number 2.
  bool two = (versionText && *versionText == "2") || wholeNumber(version) == 2;
  if (!two)
    return {std::nullopt, why + "the mount lookup says its mount " + cli::quote(*mount) + " is version " +
                              (version ? plainText(*version) : "1")};
  return {*mount, ""};
}

std::optional<std::string> knownVersionedMount(const std::string& path) {
  for (const std::string& mount : learnedMounts())
    if ((path + "/").starts_with(mount)) return mount;
  return std::nullopt;
}

void rememberVersionedMount(const std::string& mount) {
  // Skips a mount that an already-remembered mount covers, so duplicates are never added.
  if (!knownVersionedMount(mount)) learnedMounts().push_back(mount);
}

std::string versionedDataPath(const std::string& path, const std::string& mount) {
  // Expects `path` to begin with `mount`. "secret" on "secret/" is shorter than the mount, so the
  // rest is empty and the result is "secret/data/".
  std::string rest = path.size() > mount.size() ? path.substr(mount.size()) : "";
  return mount + "data/" + rest;
}

ReadVersion readVersionOf(const JsonObjectText& data) {
  // Metadata that is no object reads as an empty one, which names no version either.
  JsonObjectText metadata;
  // A missing "metadata" member is read as empty text.
  metadata.read(std::string(data.rawMember("metadata").value_or("")));
  std::optional<std::string_view> text = metadata.rawMember("version");
  // No "version" member at all gives an empty `shown`.
  if (!text) return {std::nullopt, ""};
  JsonValue version = metadata.member("version");
  std::optional<long long> number = wholeNumber(&version);
  // Rejects the 0 that wholeNumber lets through for 0 and -0.
  if (number && *number > 0) return {number, ""};
  // The raw text, e.g. "1e300" or "\"5\"", so the error shows exactly what the server sent.
  return {std::nullopt, std::string(*text)};
}

std::string versionedMetadataPath(const std::string& path, const std::string& mount) {
  std::string rest = path.size() > mount.size() ? path.substr(mount.size()) : "";
  return mount + "metadata/" + rest;
}

std::string versionedDeletePath(const std::string& path, const std::string& mount) {
  std::string rest = path.size() > mount.size() ? path.substr(mount.size()) : "";
  return mount + "delete/" + rest;
}

std::string deleteVersionBody(long long version) {
  return "{\"versions\":[" + std::to_string(version) + "]}";
}

std::optional<long long> versionIn(const JsonObject& reply) {
  const JsonObject* data = objectMember(&reply, "data");
  const JsonValue* metadata = member(data, "metadata");
  const JsonValue* version = member(data, "version");
  return versionIn(metadata ? *metadata : JsonValue(), version ? *version : JsonValue());
}

std::optional<long long> versionIn(const JsonValue& metadata, const JsonValue& version) {
  // When metadata is an object, its version decides, even if it is invalid; data.version is used
  // only otherwise.
  if (const JsonObject* object = metadata.object()) return wholeNumber(member(object, "version"));
  return wholeNumber(&version);
}

WriteBodyWrap writeBodyWrap(std::optional<long long> cas) {
  WriteBodyWrap wrap{std::string(kDataPrefix), "}"};
  // For cas 3, `after` is ,"options":{"cas":3}}. Without cas it is just the "}" closing the outer
  // object.
  if (cas) wrap.after = ",\"options\":{\"cas\":" + std::to_string(*cas) + "}}";
  return wrap;
}

void wrapWriteBody(std::string& secretText, std::optional<long long> cas) {
  WriteBodyWrap wrap = writeBodyWrap(cas);
  // Shifts the text in place; the buffer is not reallocated when its capacity already has room for
  // the wrap.
  secretText.insert(0, wrap.before);
  secretText += wrap.after;
}

void unwrapWriteBody(std::string& body, std::size_t textSize) {
  // Expects a body wrapped by wrapWriteBody. Dropping the prefix and truncating to the original
  // size also removes the whole suffix.
  body.erase(0, kDataPrefix.size());
  body.resize(textSize);
}

bool isCasMismatch(int status, const std::string& body) {
  // Needs both status 400 and the message; the same text under 403 is not a mismatch.
  return status == 400 && body.find(kCasMismatch) != std::string::npos;
}

}  // namespace vault
