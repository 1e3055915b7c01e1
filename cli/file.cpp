#include "cli/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/oserror.h"

namespace cli {
namespace {

constexpr std::size_t kMinimumRead = 64 * 1024;

// Takes errno first: copying the path may allocate, and nothing promises that leaves errno alone.
FileError failed(const char* operation, const std::string& path) {
  int errnum = errno;
  return FileError{operation, path, errnum};
}

}  // namespace

Error FileError::error() const {
  return pathError(operation, path, errnum);
}

FileResult readWholeFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open", path);
  struct stat info {};
  std::size_t expected =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  std::size_t firstRead = std::max(expected + 1, kMinimumRead);
  if (reserve) reserve(bytes, firstRead);
  bytes.resize(firstRead);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FileError error = failed("read", path);
      ::close(fd);
      bytes.resize(used);
      return error;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Nothing was written through this descriptor, so closing it has nothing to report.
  ::close(fd);
  bytes.resize(used);
  return std::nullopt;
}

FileResult writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return failed("open", path);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FileError error = failed("write", path);
      ::close(fd);
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return failed("close", path);
  return std::nullopt;
}

}  // namespace cli
