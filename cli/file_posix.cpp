#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

#include "cli/file.h"
#include "cli/file_parts.h"
#include "cli/oserror.h"

namespace cli {
namespace {

// Symbolic links followed before giving up, as many as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;

// Takes errno first: copying the path may allocate, and nothing promises that leaves errno alone.
FileError failed(const char* operation, const std::string& path) {
  int errnum = errno;
  return FileError{operation, path, errnum};
}

// Writes all of `bytes`; false with errno set when the system refuses.
bool writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The path that `path` names once every symbolic link in its last part is followed: the file
// that a rename must replace for the link to keep pointing at the new content. Links in the
// directories above need no following, since the system resolves those for the rename too. The
// result may name nothing yet (a link to a file still to be made).
FileResult followLinks(const std::string& path, std::string& resolved) {
  resolved = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(resolved.c_str(), &info) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return failed("open", path);
    }
    if (!S_ISLNK(info.st_mode)) return std::nullopt;
    if (hops == kMaxLinkHops) {
      errno = ELOOP;
      return failed("open", path);
    }
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(resolved.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(n) == target.size())
      target.resize(target.size() * 2);  // the link changed, or its size was not told
    if (n < 0) return failed("open", path);
    target.resize(static_cast<std::size_t>(n));
    // A relative link is read from the directory that holds it.
    std::size_t slash = resolved.rfind('/');
    if (target.starts_with('/') || slash == std::string::npos)
      resolved = std::move(target);
    else
      resolved = resolved.substr(0, slash + 1) + target;
  }
}

// The file written beside the one it replaces, removed again unless the rename has taken it.
class SideFile {
 public:
  SideFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  SideFile(const SideFile&) = delete;
  SideFile& operator=(const SideFile&) = delete;
  ~SideFile() {
    int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(name_.c_str());
    errno = saved;
  }
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  // Closes the descriptor; false with errno set when the close reports a failed write.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void renamed() { renamed_ = true; }

 private:
  std::string name_;
  int fd_;
  bool renamed_ = false;
};

mode_t currentUmask() {
  // The umask can only be read by setting it; the program runs no other threads while it writes.
  mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

// Best effort: makes the rename itself survive a crash. The new content is in place either way,
// so a failure here is not the caller's.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileResult readWholeFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve,
                         std::size_t sizeLimit) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open", path);
  struct stat info {};
  std::size_t expected =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  if (expected > sizeLimit) {
    ::close(fd);
    return fileTooLarge(path, sizeLimit);
  }
  std::size_t ceiling = readCeiling(sizeLimit);
  prepareFirstRead(bytes, expected, ceiling, reserve);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, ceiling));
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
    if (used > sizeLimit) {
      ::close(fd);
      bytes.resize(used);
      return fileTooLarge(path, sizeLimit);
    }
  }
  // Nothing was written through this descriptor, so closing it has nothing to report.
  ::close(fd);
  bytes.resize(used);
  return std::nullopt;
}

FileResult writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return failed("open", path);
  if (!writeAll(fd, bytes)) {
    FileError error = failed("write", path);
    ::close(fd);
    return error;
  }
  if (::close(fd) != 0) return failed("close", path);
  return std::nullopt;
}

FileResult writeFileReplacing(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  if (path.empty()) {
    errno = ENOENT;
    return failed("open", path);
  }
  // What the path names, links followed as any open would follow them.
  struct stat named {};
  bool exists = ::stat(path.c_str(), &named) == 0;
  if (!exists && errno != ENOENT) return failed("open", path);
  if (exists && S_ISDIR(named.st_mode)) {
    errno = EISDIR;
    return failed("open", path);
  }
  if (exists && !S_ISREG(named.st_mode)) return writeWholeFile(path, bytes, newFileMode);

  std::string target;
  if (FileResult error = followLinks(path, target)) return error;
  struct stat old {};
  bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (!replacing && errno != ENOENT) return failed("open", path);
  // Something the path reaches that its links, read as text, do not name (a descriptor's
  // /proc/self/fd link to a file since removed): it can only be written where it is.
  if (exists != replacing || (replacing && !S_ISREG(old.st_mode)))
    return writeWholeFile(path, bytes, newFileMode);
  // A file this process may not write is not replaced either, although its directory would let
  // a rename do it: the file's own permission bits say no.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return failed("open", path);

  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > kNameKeptInSideName) name.resize(kNameKeptInSideName);
  std::string sideName = dir + "." + name + ".secrex-XXXXXX";
  // Made with O_EXCL and readable by its owner only: nobody else gets hold of the bytes while
  // they are being written, and no file that is there already is ever written through.
  int fd = ::mkostemp(sideName.data(), O_CLOEXEC);
  if (fd < 0) return failed("open", path);
  SideFile side(std::move(sideName), fd);

  if (!writeAll(side.fd(), bytes)) return failed("write", path);
  if (replacing) {
    // Kept only where the system allows this process to give them; the group matters most
    // (a key readable by the group "ssl-cert"), and a member of it may give that one.
    if (::fchown(side.fd(), old.st_uid, old.st_gid) != 0)
      (void)::fchown(side.fd(), static_cast<uid_t>(-1), old.st_gid);
  }
  mode_t mode = replacing ? (old.st_mode & 01777) : (newFileMode & ~currentUmask() & 07777);
  if (::fchmod(side.fd(), mode) != 0) return failed("chmod", path);
  if (::fsync(side.fd()) != 0) return failed("fsync", path);
  if (!side.close()) return failed("close", path);
  if (::rename(side.name().c_str(), target.c_str()) != 0) {
    FileError error = failed("rename", path);
    error.from = side.name();
    return error;
  }
  side.renamed();
  syncDirectory(dir);
  return std::nullopt;
}

FileResult appendToFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failed("open", path);
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written >= 0 && static_cast<std::size_t>(written) != bytes.size()) errno = EIO;
  FileResult result;
  if (written < 0 || static_cast<std::size_t>(written) != bytes.size()) result = failed("write", path);
  if (::close(fd) != 0 && !result) result = failed("close", path);
  return result;
}

std::optional<PathKind> pathKind(const std::string& path, int& errnum) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? PathKind::directory : PathKind::other;
  if (errno == ENOENT) return PathKind::missing;
  errnum = errno;
  return std::nullopt;
}

int makeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

bool isPathSeparator(char c) {
  return c == '/';
}

}  // namespace cli
