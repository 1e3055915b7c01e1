/*
 * Turns a FileError into the program's error text and builds the two read failures that carry
 * their own wording in place of the system's, with size limits given in binary units.
 */
#include "cli/file.h"

#include <cerrno>
#include <iterator>
#include <string>

#include "cli/file_parts.h"
#include "cli/oserror.h"

namespace cli {

Error FileError::error() const {
  // A reason of the error's own takes the place of the errno text.
  std::string because = reason.empty() ? reasonFor(errnum) : reason;
  // A set from gives the two-path form, as in "rename A to B: reason".
  if (!from.empty()) return Error{operation + " " + from + " to " + path + ": " + because};
  return Error{operation + " " + path + ": " + because};
}

// "1 GiB", "64 KiB", "1000 bytes": a size limit as a person would say it.
std::string sizeLimitText(std::size_t size) {
  static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // The size climbs a unit only while it divides evenly: 1048576 becomes "1 MiB", but 1536 stays
  // "1536 bytes", and the loop never goes past TiB.
  while (unit + 1 < std::size(kUnits) && size >= 1024 && size % 1024 == 0) {
    size /= 1024;
    ++unit;
  }
  return std::to_string(size) + " " + kUnits[unit];
}

FileError fileTooLarge(const std::string& path, std::size_t sizeLimit) {
  return FileError{"read", path, EFBIG, "larger than " + sizeLimitText(sizeLimit)};
}

FileError notRegularFile(const std::string& path, const std::string& kind) {
  return FileError{"read", path, EINVAL, kind + ", not a regular file"};
}

}  // namespace cli
