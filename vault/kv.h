// Versioned key/value mounts. Such a mount keeps secrets under "<mount>data/<rest>" and answers the
// plain form of a path with 404 and a warning (never a version 1 reply), which is how the client
// finds out. The mount is then looked up once and remembered for the rest of the run; reads
// return the secret's version, and writes name the version they replace (check-and-set), so that
// two writers cannot silently overwrite each other.
#pragma once

#include <optional>
#include <string>

#include "vault/json.h"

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
