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

namespace platform {

// The system call that failed and the system's reason. Callers mostly report it in the
// program's form (message()); some look at the reason itself, such as a missing file that is no
// error to them.
struct FileError {
  // "open", "read", "write", "chmod", "fsync", "close" or "rename"
  std::string operation;
  std::string path;
  int errnum = 0;
  // Said in place of the system's reason when set: a limit of the program's own, not the system's.
  std::string reason{};
  // The file a rename moved from, when the failed step was that rename.
  std::string from{};
  // "open out.bin: permission denied", "rename .out.bin.secrex-x1Y2z3 to out.bin: ..."
  std::string message() const;
  // Whether the file was passed over for what it is (not a regular file, or larger than the
  // limit: `reason` says which) rather than because the system refused a step.
  bool refusedByRule() const { return !reason.empty(); }
};
using FileResult = std::optional<FileError>;

// No limit on the size of a file read.
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);

// Called once before anything is read, with the size of the first read: a regular file's size
// plus one (the extra byte lets the end show without growing the buffer), and at least 64 KiB
// (but never more than one byte past a size limit).
// A caller that will grow the text in place (base64 text over the bytes) reserves room for that
// here; the buffer keeps whatever capacity this gives it as long as the file fits.
using ReserveRoom = std::function<void(std::string& bytes, std::size_t firstRead)>;

// Replaces `bytes` by the whole of the file. A regular file is read straight into a buffer of its
// size; pipes, devices and files that grow while they are read grow the buffer as they go. On
// failure `bytes` holds what was read before it (nothing when the file could not be opened).
//
// A file of more than `sizeLimit` bytes is a failure of the read (errno EFBIG, the reason
// "larger than 1 GiB"), found before anything is read when its size is known (a regular file) and
// as soon as the limit is passed otherwise (/dev/zero never ends), so that the buffer never grows
// past the limit. The caller's room is reserved for no more than that either.
FileResult readWholeFile(const std::string& path, std::string& bytes, const ReserveRoom& reserve = {},
                         std::size_t sizeLimit = kNoSizeLimit);

// Reads a small file that settles how the program runs (the .env file, the token file), when it
// is a regular file of at most `sizeLimit` bytes. Anything else is refused unread with its reason
// (refusedByRule(): "a FIFO, not a regular file", "larger than 64 KiB"): a FIFO would hold every
// run until something writes to it, a device such as /dev/zero never ends, and nobody keeps
// settings in either. The open never waits, not even for a FIFO without a writer. A missing file
// fails as "open" with ENOENT and a directory as "read" with EISDIR, as readWholeFile() says.
FileResult readRegularFile(const std::string& path, std::string& bytes, std::size_t sizeLimit);

// Creates the file with `mode` (less the umask) or truncates the one there, which keeps its
// permission bits, and writes all of `bytes`, in one write unless the system takes less at a
// time. A full disk or a network file system may only say so when the file is closed, so a
// failed close is a failure too.
FileResult writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode);

// Puts `bytes` in place of the file at `path` so that, whatever happens, the file holds either
// all of its old content or all of the new: the bytes go to a new file beside it (created
// exclusively, readable by its owner only), which is synced and then renamed over it. A full
// disk, a refused step or a kill half-way leaves the old file as it was, and every failure
// removes the new file again (a kill cannot: its file, named ".NAME.secrex-XXXXXX", stays).
//
// The new file takes the old one's permission bits (without set-user-ID and set-group-ID: the
// content is not the program those were given to), its owner and group, and its extended
// attributes, ACLs among them (but for file capabilities, which any write of new content drops
// too); a file that did not exist gets `newFileMode` less the umask. Where the new file cannot be
// made the same file in all of that, the old one is written in place instead, as editors do
// (truncated and written, as writeWholeFile() does: a failure half-way then leaves it cut
// short): a file with other hard links (a new file would split it from them), one whose owner,
// group or extended attributes this process may not give (a file shared through its group), and
// one in a directory where nothing can be made but whose file may be written.
//
// A symbolic link stays a link: the file it names is the one replaced, and a link to nothing gets
// that file created. Something that is not a regular file and cannot be replaced by another (a
// device, a pipe, /dev/stdout) is written in place too.
//
// Failures name `path` as given: "open NAME" (the file cannot be written, or nothing can be made
// in its directory), "write NAME", "chmod NAME", "fsync NAME", "close NAME", and
// "rename TEMP to NAME".
FileResult writeFileReplacing(const std::string& path, std::string_view bytes, mode_t newFileMode);

// writeFileReplacing() for a file that holds a credential (the token file): afterwards the file
// is its owner's alone, whatever the old one let others do. On Linux its mode is 0600 and the old
// file's access ACL is not taken over (its owner, group and other attributes are, as above); on
// Windows it has an owner-only ACL, not the old file's. A file written in place is made its
// owner's alone before it is truncated, so a file that cannot be (another user's: "chmod NAME")
// keeps its old content and gets none of the new.
FileResult writeFileReplacingOwnerOnly(const std::string& path, std::string_view bytes);

// Appends `bytes` to the file, creating it (mode 0644 less the umask) when it is missing, in one
// write: lines appended by several processes at once stay whole.
FileResult appendToFile(const std::string& path, std::string_view bytes);

// What a path names, links followed.
enum class PathKind { missing, directory, other };
// Nothing when the system cannot tell (a permission refused on the way): then the error number.
std::optional<PathKind> pathKind(const std::string& path, int& errnum);

// Makes one directory (its parent must exist); 0, or the error number.
int makeDirectory(const std::string& path);

// Whether `c` separates the parts of a path on this system: "/" everywhere, and "\" on Windows.
bool isPathSeparator(char c);

}  // namespace platform
