#include <windows.h>
// (after windows.h, which it needs)
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_parts.h"
#include "platform/random.h"
#include "platform/win32.h"

namespace platform {
namespace {

FileError failedWith(const char* operation, const std::string& path, DWORD code) {
  return FileError{operation, path, errnoFromWindows(code)};
}

FileError failed(const char* operation, const std::string& path) {
  return failedWith(operation, path, GetLastError());
}

// A directory cannot be opened as a file: the system says "access denied", where the reason a
// user needs (and the one Linux gives) is that it is a directory.
bool isDirectory(const std::wstring& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file name the system can be given: UTF-8 that converts to UTF-16. Others are refused as an
// invalid name, as the system itself would refuse one.
std::optional<std::wstring> systemName(const std::string& path) {
  std::optional<std::wstring> wide = toWide(path);
  if (wide && wide->find(L'\0') != std::wstring::npos) return std::nullopt;
  return wide;
}

struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle);
  }
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  // False when closing reports a failure.
  bool close() {
    HANDLE h = handle;
    handle = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }
};

// WriteFile takes at most 4 GiB less one byte at a time.
bool writeAll(HANDLE handle, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handle, bytes.data() + written, chunk, &n, nullptr)) return false;
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    written += n;
  }
  return true;
}

// A security descriptor that lets the file's owner, and nobody else, at it: what mode 0600 is on
// Linux. Built from the process's own user.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    bool got = size && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(aclSize);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return;
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    ready_ = true;
  }
  // Nothing when it could not be built: the file then takes its directory's permissions.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }
  // The list that lets the owner alone at the file; nothing when it could not be built.
  ACL* acl() { return ready_ ? reinterpret_cast<ACL*>(acl_.data()) : nullptr; }

 private:
  std::vector<unsigned char> user_, acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// Whether the mode leaves the file to its owner alone.
bool ownerOnly(mode_t mode) {
  return (mode & 077) == 0;
}

// The full form of a name (drive, directory, backslashes): ReplaceFileW takes no other under Wine,
// where a relative or "/"-rooted name fails as ERROR_DIRECTORY.
std::wstring fullName(const std::wstring& name) {
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return name;
  full.resize(length);
  return full;
}

std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string bytes;
  if (secureRandomBytes(6, bytes)) bytes.assign(6, '\0');
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// Makes the open file `handle` (opened with WRITE_DAC) its owner's alone: the owner-only list in
// place of the one it had, none inherited from its folder.
bool makeOwnerOnly(HANDLE handle) {
  OwnerOnly owner;
  if (!owner.acl()) return false;
  return SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, owner.acl(), nullptr) == ERROR_SUCCESS;
}

}  // namespace

FileResult readFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve,
                    std::size_t sizeLimit, bool regularOnly) {
  bytes.clear();
  std::optional<std::wstring> name = systemName(path);
  if (!name) return failedWith("open", path, ERROR_INVALID_NAME);
  Handle file(CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && isDirectory(*name)) return FileError{"read", path, EISDIR};
    return failedWith("open", path, code);
  }
  DWORD type = GetFileType(file.handle);
  // Opening a pipe or a device does not wait here (a pipe without a server fails instead).
  if (regularOnly && type != FILE_TYPE_DISK)
    return notRegularFile(path, type == FILE_TYPE_PIPE   ? "a pipe"
                                : type == FILE_TYPE_CHAR ? "a character device"
                                                         : "a special file");
  LARGE_INTEGER size{};
  std::size_t expected = type == FILE_TYPE_DISK && GetFileSizeEx(file.handle, &size)
                             ? static_cast<std::size_t>(size.QuadPart)
                             : 0;
  if (expected > sizeLimit) return fileTooLarge(path, sizeLimit);
  std::size_t ceiling = readCeiling(sizeLimit);
  prepareFirstRead(bytes, expected, ceiling, reserve);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, ceiling));
    DWORD room = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file.handle, bytes.data() + used, room, &n, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;  // the writer has ended
      bytes.resize(used);
      return failedWith("read", path, code);
    }
    if (n == 0) break;
    used += n;
    if (used > sizeLimit) {
      bytes.resize(used);
      return fileTooLarge(path, sizeLimit);
    }
  }
  bytes.resize(used);
  return std::nullopt;
}

namespace {

// writeWholeFile(); with `makeOwners` a file that was there already is made its owner's alone
// before it is truncated (a new one is made so with the mode 0600).
FileResult writeInPlace(const std::string& path, std::string_view bytes, mode_t mode, bool makeOwners) {
  std::optional<std::wstring> name = systemName(path);
  if (!name) return failedWith("open", path, ERROR_INVALID_NAME);
  OwnerOnly owner;
  Handle file(CreateFileW(name->c_str(), GENERIC_WRITE | (makeOwners ? WRITE_DAC : 0), FILE_SHARE_READ,
                          ownerOnly(mode) ? owner.attributes() : nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!file.valid()) {
    DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && isDirectory(*name)) return FileError{"open", path, EISDIR};
    return failedWith("open", path, code);
  }
  if (makeOwners && GetLastError() == ERROR_ALREADY_EXISTS && GetFileType(file.handle) == FILE_TYPE_DISK &&
      !makeOwnerOnly(file.handle))
    return failed("chmod", path);
  // Truncated here rather than by CREATE_ALWAYS, which would also reset a file's attributes.
  if (GetFileType(file.handle) == FILE_TYPE_DISK && !SetEndOfFile(file.handle)) return failed("open", path);
  if (!writeAll(file.handle, bytes)) return failed("write", path);
  if (!file.close()) return failed("close", path);
  return std::nullopt;
}

// writeFileReplacing(), and with `makeOwners` writeFileReplacingOwnerOnly().
FileResult replaceFile(const std::string& path, std::string_view bytes, mode_t newFileMode, bool makeOwners) {
  if (path.empty()) return FileError{"open", path, ENOENT};
  std::optional<std::wstring> name = systemName(path);
  if (!name) return failedWith("open", path, ERROR_INVALID_NAME);

  DWORD attributes = GetFileAttributesW(name->c_str());
  bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
  if (!replacing) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return failedWith("open", path, code);
  }
  if (replacing && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FileError{"open", path, EISDIR};
  if (replacing) {
    // A device (NUL, CON) or a pipe cannot be replaced by another file: it is written in place.
    Handle probe(CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
    if (probe.valid() && GetFileType(probe.handle) != FILE_TYPE_DISK) {
      probe.close();
      return writeInPlace(path, bytes, newFileMode, makeOwners);
    }
    // A file with other hard links is written in place too: a new file would split it from them.
    BY_HANDLE_FILE_INFORMATION info{};
    if (probe.valid() && GetFileInformationByHandle(probe.handle, &info) && info.nNumberOfLinks > 1) {
      probe.close();
      return writeInPlace(path, bytes, newFileMode, makeOwners);
    }
    // A file marked read-only is not replaced either, although its directory would let a rename
    // do it.
    if (attributes & FILE_ATTRIBUTE_READONLY) return FileError{"open", path, EACCES};
  }

  std::size_t slash = path.find_last_of("/\\");
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() > kNameKeptInSideName) base.resize(kNameKeptInSideName);

  // Made new (never through a file that is there already) and open to its owner only while the
  // bytes are written; replacing a file then gives it the old one's permissions.
  OwnerOnly owner;
  std::string sideName;
  std::wstring sideWide;
  Handle side;
  for (int attempt = 0; attempt < 100 && !side.valid(); ++attempt) {
    sideName = dir + "." + base + ".secrex-" + randomSuffix();
    std::optional<std::wstring> wide = systemName(sideName);
    if (!wide) return failedWith("open", path, ERROR_INVALID_NAME);
    sideWide = *wide;
    side.handle = CreateFileW(sideWide.c_str(), GENERIC_WRITE, 0, owner.attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!side.valid() && GetLastError() == ERROR_ACCESS_DENIED && replacing)
      return writeInPlace(path, bytes, newFileMode, makeOwners);  // a directory that takes no new file
    if (!side.valid() && GetLastError() != ERROR_FILE_EXISTS) return failed("open", path);
  }
  if (!side.valid()) return failed("open", path);
  struct Remove {
    const std::wstring& name;
    bool keep = false;
    ~Remove() {
      if (!keep) DeleteFileW(name.c_str());
    }
  } remove{sideWide};

  if (!writeAll(side.handle, bytes)) {
    FileError error = failed("write", path);
    side.close();
    return error;
  }
  if (!FlushFileBuffers(side.handle)) {
    FileError error = failed("fsync", path);
    side.close();
    return error;
  }
  if (!side.close()) return failed("close", path);

  // ReplaceFileW keeps the old file's permissions, attributes and creation time; a new file keeps
  // the side file's own (its owner's only, or its directory's for a mode that lets others read),
  // and so does one that is to be its owner's alone, moved over the old one.
  BOOL moved = replacing && !makeOwners
                   ? ReplaceFileW(fullName(*name).c_str(), fullName(sideWide).c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                   : MoveFileExW(sideWide.c_str(), name->c_str(),
                                 MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0));
  if (!moved) {
    FileError error = failed("rename", path);
    error.from = sideName;
    return error;
  }
  remove.keep = true;
  return std::nullopt;
}

}  // namespace

FileResult writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  return writeInPlace(path, bytes, mode, false);
}

FileResult writeFileReplacing(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  return replaceFile(path, bytes, newFileMode, false);
}

FileResult writeFileReplacingOwnerOnly(const std::string& path, std::string_view bytes) {
  return replaceFile(path, bytes, 0600, true);
}

FileResult appendToFile(const std::string& path, std::string_view bytes) {
  std::optional<std::wstring> name = systemName(path);
  if (!name) return failedWith("open", path, ERROR_INVALID_NAME);
  Handle file(CreateFileW(name->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failed("open", path);
  if (!writeAll(file.handle, bytes)) return failed("write", path);
  if (!file.close()) return failed("close", path);
  return std::nullopt;
}

std::optional<PathKind> pathKind(const std::string& path, int& errnum) {
  std::optional<std::wstring> name = systemName(path);
  if (!name) {
    errnum = EINVAL;
    return std::nullopt;
  }
  DWORD attributes = GetFileAttributesW(name->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::directory : PathKind::other;
  int code = errnoFromWindows(GetLastError());
  if (code == ENOENT) return PathKind::missing;
  errnum = code;
  return std::nullopt;
}

int makeDirectory(const std::string& path) {
  std::optional<std::wstring> name = systemName(path);
  if (!name) return EINVAL;
  return CreateDirectoryW(name->c_str(), nullptr) ? 0 : errnoFromWindows(GetLastError());
}

bool isPathSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace platform
