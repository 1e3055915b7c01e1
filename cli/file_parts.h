// What the two implementations of whole-file reading and writing (file_posix.cpp,
// file_windows.cpp) share, so that both size their reads and word their failures alike.
#pragma once

#include <cstddef>
#include <string>

#include "cli/file.h"

namespace cli {

inline constexpr std::size_t kMinimumRead = 64 * 1024;

// The part of the file's own name kept in the name of the file written beside it, so that the
// whole stays within the 255 bytes (or characters) a name may have.
inline constexpr std::size_t kNameKeptInSideName = 200;

// "1 GiB", "64 KiB", "1000 bytes": a size limit as a person would say it.
std::string sizeLimitText(std::size_t size);

// The failure of reading a file past the size limit (EFBIG, "larger than 1 GiB").
FileError fileTooLarge(const std::string& path, std::size_t sizeLimit);

}  // namespace cli
