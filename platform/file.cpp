/*
 * Holds the parts of whole-file reading that are the same on every system: the wording of
 * failures, a size limit as text, and the two public readers. Both readers hand on to the system's
 * own readFile and differ only in whether a file that is not a regular one is refused.
 */
#include "platform/file.h"

#include <cerrno>
#include <iterator>
#include <string>

#include "platform/file_parts.h"
#include "platform/oserror.h"

namespace platform {

std::string FileError::message() const {
  // The program's own reason, when set, stands in for the system's text for errnum.
  std::string because = reason.empty() ? reasonFor(errnum) : reason;
  if (!from.empty()) return operation + " " + from + " to " + path + ": " + because;
  return operation + " " + path + ": " + because;
}

// "1 GiB", "64 KiB", "1000 bytes": a size limit as a person would say it.
std::string sizeLimitText(std::size_t size) {
  static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // The size is divided only while it is a whole multiple of 1024, and TiB is the last unit: 65536
  // gives "64 KiB", and 1536 stays "1536 bytes".
  while (unit + 1 < std::size(kUnits) && size >= 1024 && size % 1024 == 0) {
    size /= 1024;
    ++unit;
  }
  return std::to_string(size) + " " + kUnits[unit];
}

FileResult readWholeFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve,
                         std::size_t sizeLimit) {
  return readFile(path, bytes, reserve, sizeLimit, false);
}

FileResult readRegularFile(const std::string& path, std::string& bytes, std::size_t sizeLimit) {
  return readFile(path, bytes, {}, sizeLimit, true);
}

FileError fileTooLarge(const std::string& path, std::size_t sizeLimit) {
  // Setting reason makes refusedByRule() true for this failure.
  return FileError{"read", path, EFBIG, "larger than " + sizeLimitText(sizeLimit)};
}

FileError notRegularFile(const std::string& path, const std::string& kind) {
  return FileError{"read", path, EINVAL, kind + ", not a regular file"};
}

}  // namespace platform
