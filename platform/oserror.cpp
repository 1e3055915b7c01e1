#include "platform/oserror.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct Reason {
  int errnum;
  const char* text;
};

// The reasons a user meets most, in one wording on every system: the C libraries of Linux and
// Windows word some of them differently ("Cannot allocate memory" against "Not enough space",
// "Invalid cross-device link" against "Improper link") or not at all, and a script or a person
// comparing the messages of both builds should not see two texts for one cause.
constexpr Reason kReasons[] = {
    {EPERM, "operation not permitted"},
    {ENOENT, "no such file or directory"},
    {EIO, "input/output error"},
    {EBADF, "bad file descriptor"},
    {ENOMEM, "cannot allocate memory"},
    {EACCES, "permission denied"},
    {EBUSY, "device or resource busy"},
    {EEXIST, "file exists"},
    {EXDEV, "invalid cross-device link"},
    {ENOTDIR, "not a directory"},
    {EISDIR, "is a directory"},
    {EINVAL, "invalid argument"},
    {EMFILE, "too many open files"},
    {EFBIG, "file too large"},
    {ENOSPC, "no space left on device"},
    {EROFS, "read-only file system"},
    {EPIPE, "broken pipe"},
    {ENAMETOOLONG, "file name too long"},
    {ENOTEMPTY, "directory not empty"},
    {ELOOP, "too many levels of symbolic links"},
};

}  // namespace

std::string reasonFor(int errnum) {
  for (const Reason& known : kReasons)
    if (known.errnum == errnum) return known.text;
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

}  // namespace platform
