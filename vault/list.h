// Listing: the names a path holds (its secrets, and its folders ending in "/"), and the walk over
// every folder below a path for the secrets they hold. A version 1 mount is asked with
// GET <path>?list=true; a versioned mount, found as reads find it (the version-1-form request's
// warning, then the mount lookup), with GET <mount>metadata/<rest>?list=true.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vault/failure.h"

namespace vault {

struct ListResult {
  std::vector<std::string> names;  // byte-wise sorted, folders ending in "/"
  std::optional<Failure> failure;  // set on failure; a path with nothing below it is not found
};

// The names directly below `path` ("secret/app" and "secret/app/" alike).
ListResult ListNames(const std::string& path);

// A folder below the walk's path that could not be listed, and why.
struct RefusedFolder {
  std::string folder;  // "secret/app/private/"
  Failure failure;
};

struct WalkResult {
  // The full paths of the secrets below the path ("secret/app/db"), byte-wise sorted.
  std::vector<std::string> secrets;
  // Folders below the path that could not be listed; the walk went on past them.
  std::vector<RefusedFolder> refused;
  // The path itself could not be listed (as ListNames reports it): nothing was walked.
  std::optional<Failure> failure;
};

// Every secret below `path`, in all its folders; the folders found at one depth are listed side
// by side (sendVaultAll). A folder that vanished between its listing and
// its own (404) holds nothing any more and is passed over.
WalkResult WalkSecrets(const std::string& path);

}  // namespace vault
