#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_parts.h"
#include "platform/oserror.h"

namespace platform {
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

// What a file that is not a regular one is, said as a person would.
std::string kindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace

FileResult readFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve,
                    std::size_t sizeLimit, bool regularOnly) {
  bytes.clear();
  // O_NONBLOCK lets the open of a FIFO return at once, so that it can be told apart and refused,
  // where a plain open waits for a writer forever; it changes nothing for a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) return failed("open", path);
  struct stat info {};
  bool known = ::fstat(fd, &info) == 0;
  if (regularOnly && (!known || !S_ISREG(info.st_mode))) {
    FileResult refusal;
    if (!known)
      refusal = failed("read", path);
    else if (S_ISDIR(info.st_mode))
      refusal = FileError{"read", path, EISDIR};  // as the read would have failed
    else
      refusal = notRegularFile(path, kindOfFile(info.st_mode));
    ::close(fd);
    return refusal;
  }
  std::size_t expected = known && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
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

namespace {

// The names of a file's extended attributes, or of the new file's when `fd` is given; nothing
// when the system cannot list them. A file system without extended attributes has none.
std::optional<std::vector<std::string>> attributeNames(const std::string& file, int fd = -1) {
  std::string list;
  for (;;) {
    ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(file.c_str(), nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return std::vector<std::string>{};
    if (size < 0) return std::nullopt;
    list.resize(static_cast<std::size_t>(size));
    if (size == 0) break;
    size = fd >= 0 ? ::flistxattr(fd, list.data(), list.size())
                   : ::listxattr(file.c_str(), list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // one was added since the size was asked
    if (size < 0) return std::nullopt;
    list.resize(static_cast<std::size_t>(size));
    break;
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) names.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// File capabilities belong to the program they were given to, as set-user-ID does: the system
// drops them at any write of new content, and so does a replacement. A file made its owner's
// alone leaves the old file's access ACL behind too: that ACL is what let others at it.
constexpr const char* kAccessAcl = "system.posix_acl_access";
bool leftBehind(const std::string& name, bool ownerOnly) {
  return name == "security.capability" || (ownerOnly && name == kAccessAcl);
}

// Gives the new file `fd` every extended attribute of `old` (ACLs are the attributes
// system.posix_acl_*) and none that it does not have (a new file may be given an ACL by its
// directory's default one), but those left behind. False when any of that is refused.
bool copyAttributes(const std::string& old, int fd, bool ownerOnly) {
  std::optional<std::vector<std::string>> names = attributeNames(old);
  if (!names) return false;
  std::string value;
  for (const std::string& name : *names) {
    if (leftBehind(name, ownerOnly)) continue;
    ssize_t size;
    for (;;) {
      size = ::getxattr(old.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) return false;
      value.resize(static_cast<std::size_t>(size));
      size = ::getxattr(old.c_str(), name.c_str(), value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  std::optional<std::vector<std::string>> given = attributeNames(old, fd);
  if (!given) return false;
  for (const std::string& name : *given) {
    bool kept = std::find(names->begin(), names->end(), name) != names->end() && !leftBehind(name, ownerOnly);
    if (!kept && ::fremovexattr(fd, name.c_str()) != 0) return false;
  }
  return true;
}

// Makes the new file `fd` the same file as `old` (described by `info`) in all but its content
// and permission bits: owner, group and extended attributes (the access ACL too unless the file
// is to be its owner's alone). False when the system does not let this process do all of it; the
// old file is then to be written in place.
bool takeIdentity(int fd, const std::string& old, const struct stat& info, bool ownerOnly) {
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) return false;
  // Some file systems take a chown without doing it.
  struct stat given {};
  if (::fstat(fd, &given) != 0 || given.st_uid != info.st_uid || given.st_gid != info.st_gid) return false;
  return copyAttributes(old, fd, ownerOnly);
}

// Writes all of `bytes` to the open file `fd` and closes it.
FileResult writeAndClose(int fd, const std::string& path, std::string_view bytes) {
  if (!writeAll(fd, bytes)) {
    FileError error = failed("write", path);
    ::close(fd);
    return error;
  }
  if (::close(fd) != 0) return failed("close", path);
  return std::nullopt;
}

// The mode of a file that is its owner's alone.
constexpr mode_t kOwnerOnlyMode = 0600;

// writeWholeFile(), for a file that cannot be replaced by a new one. One to be its owner's alone
// is made so (no access ACL, mode 0600) before it is truncated: when that is refused (a file of
// another user) the old content stays and nothing is written.
FileResult writeInPlace(const std::string& path, std::string_view bytes, mode_t newFileMode, bool ownerOnly) {
  if (!ownerOnly) return writeWholeFile(path, bytes, newFileMode);
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, kOwnerOnlyMode);
  if (fd < 0) return failed("open", path);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const char* step = nullptr;
    if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
      step = "chmod";
    else if ((info.st_mode & 07777) != kOwnerOnlyMode && ::fchmod(fd, kOwnerOnlyMode) != 0)
      step = "chmod";
    else if (::ftruncate(fd, 0) != 0)
      step = "write";
    if (step) {
      FileError error = failed(step, path);
      ::close(fd);
      return error;
    }
  }
  return writeAndClose(fd, path, bytes);
}

// writeFileReplacing(), and with `ownerOnly` writeFileReplacingOwnerOnly().
FileResult replaceFile(const std::string& path, std::string_view bytes, mode_t newFileMode, bool ownerOnly) {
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
  if (exists && !S_ISREG(named.st_mode)) return writeInPlace(path, bytes, newFileMode, ownerOnly);

  std::string target;
  if (FileResult error = followLinks(path, target)) return error;
  struct stat old {};
  bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (!replacing && errno != ENOENT) return failed("open", path);
  // Something the path reaches that its links, read as text, do not name (a descriptor's
  // /proc/self/fd link to a file since removed): it can only be written where it is.
  if (exists != replacing || (replacing && !S_ISREG(old.st_mode)))
    return writeInPlace(path, bytes, newFileMode, ownerOnly);
  // A file this process may not write is not replaced either, although its directory would let
  // a rename do it: the file's own permission bits say no.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return failed("open", path);
  // A new file would take this name from the file's other names, which would keep the old content.
  if (replacing && old.st_nlink > 1) return writeInPlace(path, bytes, newFileMode, ownerOnly);

  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > kNameKeptInSideName) name.resize(kNameKeptInSideName);
  std::string sideName = dir + "." + name + ".secrex-XXXXXX";
  // Made with O_EXCL and readable by its owner only: nobody else gets hold of the bytes while
  // they are being written, and no file that is there already is ever written through.
  int fd = ::mkostemp(sideName.data(), O_CLOEXEC);
  // A directory that lets nobody add a name to it may still hold a file that this process may
  // write, as a shell's redirection would. A full disk or a read-only file system is no reason to
  // give up the old content, and is reported.
  if (fd < 0 && replacing && (errno == EACCES || errno == EPERM))
    return writeInPlace(path, bytes, newFileMode, ownerOnly);
  if (fd < 0) return failed("open", path);
  std::optional<SideFile> side(std::in_place, std::move(sideName), fd);

  // Settled before any byte is written: a file shared through its group, say, stays the owner's.
  if (replacing && !takeIdentity(side->fd(), target, old, ownerOnly)) {
    side.reset();
    return writeInPlace(path, bytes, newFileMode, ownerOnly);
  }
  if (!writeAll(side->fd(), bytes)) return failed("write", path);
  mode_t mode = ownerOnly   ? kOwnerOnlyMode
                : replacing ? (old.st_mode & 01777)
                            : (newFileMode & ~currentUmask() & 07777);
  if (::fchmod(side->fd(), mode) != 0) return failed("chmod", path);
  if (::fsync(side->fd()) != 0) return failed("fsync", path);
  if (!side->close()) return failed("close", path);
  if (::rename(side->name().c_str(), target.c_str()) != 0) {
    FileError error = failed("rename", path);
    error.from = side->name();
    return error;
  }
  side->renamed();
  syncDirectory(dir);
  return std::nullopt;
}

}  // namespace

FileResult writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return failed("open", path);
  return writeAndClose(fd, path, bytes);
}

FileResult writeFileReplacing(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  return replaceFile(path, bytes, newFileMode, false);
}

FileResult writeFileReplacingOwnerOnly(const std::string& path, std::string_view bytes) {
  return replaceFile(path, bytes, kOwnerOnlyMode, true);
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

}  // namespace platform
