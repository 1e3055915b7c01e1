// Versioned key/value mounts. Such a mount keeps secrets under "<mount>data/<rest>" and answers the
// plain form of a path with 404 and a warning (never a version 1 reply), which is how the client
// finds out. The mount is then looked up once and remembered for the rest of the run; reads
// return the secret's version, and writes name the version they replace (check-and-set), so that
// two writers cannot silently overwrite each other.
#pragma once

#include <optional>
#include <string>

#include "vault/json.h"
#include "vault/json_text.h"

namespace vault {

// Whether a reply to the plain form of a path says that the path lies on a versioned mount: 404,
// no "errors" member, and the engine's "Invalid path for a versioned K/V secrets engine" warning.
bool isVersionedMountReply(int status, const std::string& body);

struct MountLookup {
  std::optional<std::string> mount;  // "secret/"
  std::string error;                 // when there is none: why, as the user sees it
};
// The answer to GET /v1/sys/internal/ui/mounts/<path>, for a path known to be on a versioned
// mount. Anything but a version 2 mount that holds the path is an error.
MountLookup readMountLookup(const std::string& path, int status, const std::string& body);

// The versioned mount holding `path` that this run has learned already, if any.
std::optional<std::string> knownVersionedMount(const std::string& path);
void rememberVersionedMount(const std::string& mount);

// "secret/app" on mount "secret/" -> "secret/data/app".
std::string versionedDataPath(const std::string& path, const std::string& mount);

// The version in a reply's "data"."metadata"."version" (reads) or "data"."version" (writes).
std::optional<long long> versionIn(const JsonObject& reply);
// The same from the members "metadata" and "version" of the reply's "data" (null when missing).
std::optional<long long> versionIn(const JsonValue& metadata, const JsonValue& version);

// The version that a read reply gives the secret in "metadata"."version" of its `data` object,
// which the next write names for its check-and-set. Only a positive whole number will do: a write
// based on anything else (missing, null, 0, -1, 1.5, 1e300, "5") would go unchecked, so such a
// reply is refused, and `shown` is what stood there, as the server wrote it ("" when nothing
// did), for the error.
struct ReadVersion {
  std::optional<long long> version;
  std::string shown;
};
ReadVersion readVersionOf(const JsonObjectText& data);

// "secret/app" on mount "secret/" -> "secret/metadata/app", and "secret" -> "secret/metadata/":
// where the names below a path are listed.
std::string versionedMetadataPath(const std::string& path, const std::string& mount);

// "secret/app" on mount "secret/" -> "secret/delete/app": where versions of a secret are deleted
// by number (POST {"versions":[3]}), so that a version this run did not read is never deleted.
std::string versionedDeletePath(const std::string& path, const std::string& mount);
// The body of that request, deleting `version` only.
std::string deleteVersionBody(long long version);

// A write body for the mount: the secret's JSON text as the "data" member, and the version it
// replaces, if known, as "options"."cas". The text that goes before and after the secret's:
struct WriteBodyWrap {
  std::string before, after;
};
WriteBodyWrap writeBodyWrap(std::optional<long long> cas);
// The wrap done in place, so that a large secret is not copied; unwrapWriteBody gives back the
// secret's text (of `textSize` bytes) for another try.
void wrapWriteBody(std::string& secretText, std::optional<long long> cas);
void unwrapWriteBody(std::string& body, std::size_t textSize);

// Whether a refused write was refused because its version had been overtaken.
bool isCasMismatch(int status, const std::string& body);

}  // namespace vault
