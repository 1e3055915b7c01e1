// Whole files: read into memory in one go, or written from it in one go. Every reading or writing
// of a whole file goes through here, so that all of them treat interrupted calls, short reads and
// writes, pipes and late errors from close the same way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/result.h"

namespace cli {

// The system call that failed and the system's reason. Callers mostly report it in the
// program's form (error()); some look at the reason itself, such as a missing file that is no
// error to them.
struct FileError {
  std::string operation;  // "open", "read", "write" or "close"
  std::string path;
  int errnum = 0;
  // "open out.bin: permission denied"
  Error error() const;
};
using FileResult = std::optional<FileError>;

// Called once before anything is read, with the size of the first read: a regular file's size
// plus one (the extra byte lets the end show without growing the buffer), and at least 64 KiB.
// A caller that will grow the text in place (base64 text over the bytes) reserves room for that
// here; the buffer keeps whatever capacity this gives it as long as the file fits.
using ReserveRoom = std::function<void(std::string& bytes, std::size_t firstRead)>;

// Replaces `bytes` by the whole of the file. A regular file is read straight into a buffer of its
// size; pipes, devices and files that grow while they are read grow the buffer as they go. On
// failure `bytes` holds what was read before it (nothing when the file could not be opened).
FileResult readWholeFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve = {});

// Creates the file with `mode` (less the umask) or truncates the one there, which keeps its
// permission bits, and writes all of `bytes`, in one write unless the system takes less at a
// time. A full disk or a network file system may only say so when the file is closed, so a
// failed close is a failure too.
FileResult writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace cli
