// The secret store client: read a whole secret, write a whole secret (or delete it when there is
// nothing left to write), and change a secret by reading and writing it back. The address and
// token are taken from Settings at every request. Secrets on versioned key/value mounts are found
// and handled here too (see kv.h); callers see the same secrets either way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "cli/stream.h"
#include "vault/failure.h"
#include "vault/json.h"
#include "vault/json_text.h"

namespace vault {

// A secret kept as the text of the reply it came in, with any changes made on top (see
// vault/json_text.h): a secret of hundreds of MiB or of a hundred thousand keys is read, shown,
// changed and written back at little more than the size of its text.
using SecretText = JsonObjectText;

template <typename Secret>
struct ReadResult {
  std::optional<Secret> secret;    // set on success (possibly empty)
  std::optional<Failure> failure;  // set on failure
  // On a versioned mount: the version read (when not found: the latest, deleted, version, or 0
  // for a path never written). A write based on this read names it.
  std::optional<long long> version;
};
using GetResult = ReadResult<SecretData>;
using GetTextResult = ReadResult<SecretText>;

// Reads a secret as JsonValues.
GetResult GetSecret(const std::string& path);
// Reads a secret as text: for secrets that may be large, shown or written back as they are.
GetTextResult GetSecretText(const std::string& path);

// Writes a whole secret, or deletes it when it has no entries. On a versioned mount the write
// replaces version `basis` and is refused (isOvertaken) when that is no longer the latest; the
// delete deletes version `basis` and no other, and is reported overtaken when a newer version
// holds data afterwards. Without a basis the current version is read first. On a version 1 mount
// `basis` plays no part.
std::optional<Failure> PostSecret(const std::string& path, const SecretData& secret,
                                  std::optional<long long> basis = std::nullopt);
// The same for a secret kept as text: the request body is made from it as it is sent.
std::optional<Failure> PostSecret(const std::string& path, const SecretText& secret,
                                  std::optional<long long> basis = std::nullopt);

// A change made to a secret as read (keys set or removed, see JsonObjectText), or the failure
// that stops it.
using SecretChange = std::function<std::optional<Failure>(SecretText& secret)>;

// Reads the secret, changes it and writes it back (deleting it when nothing is left). A path
// that holds no secret starts from an empty one when `createMissing`, and is an error otherwise.
// On a version 1 mount this is one read and one write, and a writer in between is overwritten. On
// a versioned mount a write (or delete) that another writer overtook is read again, up to three
// more times, and the keys that `change` set and removed are set and removed again on what was
// read: `change` itself is made once, so that a large value it sets is never copied. When that
// changes nothing (the keys it removed are gone already), the newer version is left as it is.
std::optional<Failure> UpdateSecret(const std::string& path, bool createMissing, const SecretChange& change);

// Writes `secret` in place of whatever the path holds (on a versioned mount, as a new version of
// whatever version is the latest).
std::optional<Failure> ReplaceSecret(const std::string& path, SecretData&& secret);

}  // namespace vault
