// What the two implementations of whole-file reading and writing (file_posix.cpp,
// file_windows.cpp) share, so that both size their reads and word their failures alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/file.h"

namespace platform {

inline constexpr std::size_t kMinimumRead = 64 * 1024;

// The part of the file's own name kept in the name of the file written beside it, so that the
// whole stays within the 255 bytes (or characters) a name may have.
inline constexpr std::size_t kNameKeptInSideName = 200;

// How far a file's buffer may grow: one byte past the limit, as reading that byte shows the file
// is larger without holding any more of it.
inline std::size_t readCeiling(std::size_t sizeLimit) {
  return sizeLimit == kNoSizeLimit ? kNoSizeLimit : sizeLimit + 1;
}

// Sizes the buffer for the first read of a file whose size is expected to be `expected` (0 when
// unknown), after letting the caller reserve room (see ReserveRoom).
inline void prepareFirstRead(std::string& bytes, std::size_t expected, std::size_t ceiling,
                             const ReserveRoom& reserve) {
  std::size_t firstRead = std::min(std::max(expected + 1, kMinimumRead), ceiling);
  if (reserve) reserve(bytes, firstRead);
  bytes.resize(firstRead);
}

// readWholeFile(), or readRegularFile() when `regularOnly`: each system's own.
FileResult readFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve,
                    std::size_t sizeLimit, bool regularOnly);

// "1 GiB", "64 KiB", "1000 bytes": a size limit as a person would say it.
std::string sizeLimitText(std::size_t size);

// The failure of reading a file past the size limit (EFBIG, "larger than 1 GiB").
FileError fileTooLarge(const std::string& path, std::size_t sizeLimit);

// The refusal of a file that readRegularFile() does not read: "a FIFO, not a regular file", with
// the kind of file the system says it is ("a FIFO", "a character device").
FileError notRegularFile(const std::string& path, const std::string& kind);

}  // namespace platform
