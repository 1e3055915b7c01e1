// Tests of whole-file reading and writing: the bytes come back exactly whatever the size and
// kind of file, room reserved by the caller survives the read, new and existing files get the
// permission bits callers rely on, and each failure names its step, path and reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Bytes of every value, NUL included, in a pattern that does not repeat at any power of two.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// The failure in the program's form, or "" on success: readable when an expectation fails.
std::string messageOf(const FileResult& result) {
  return result ? result->message() : "";
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "file_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    previousUmask = ::umask(022);
  }
  void TearDown() override {
    ::umask(previousUmask);
    std::filesystem::remove_all(dir);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t permissionBits(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
  }

  // The names in a directory, hidden ones included: a file left behind shows here.
  static std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      names.insert(entry.path().filename().string());
    return names;
  }

  std::string dir;
  mode_t previousUmask = 0;
};

// Sizes around the first read (64 KiB, or the file's size plus one) and well past it.
TEST_F(FileTest, ReadGivesBackEveryByteOfRegularFiles) {
  for (std::size_t size : {0, 1, 65535, 65536, 65537, 300000}) {
    std::string written = patternBytes(size);
    std::string file = put("f" + std::to_string(size), written);
    std::string bytes = "left over from before";
    ASSERT_EQ(messageOf(readWholeFile(file, bytes)), "") << size;
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes == written) << size;
  }
}

// Upload reserves room for the base64 text before the bytes come in, so that the text can be
// written over them; the read must fill that very buffer, not a new one.
TEST_F(FileTest, ReadFillsTheRoomTheCallerReserved) {
  struct Case {
    std::size_t size;
    std::size_t firstRead;
  };
  for (Case c : {Case{10, 65536}, Case{65536, 65537}, Case{200000, 200001}}) {
    std::string file = put("f", patternBytes(c.size));
    int calls = 0;
    std::size_t seenFirstRead = 0;
    const char* reserved = nullptr;
    std::string bytes;
    FileResult failure = readWholeFile(file, bytes, [&](std::string& buffer, std::size_t firstRead) {
      ++calls;
      seenFirstRead = firstRead;
      EXPECT_TRUE(buffer.empty());
      buffer.reserve(firstRead * 2);
      reserved = buffer.data();
    });
    ASSERT_EQ(messageOf(failure), "") << c.size;
    EXPECT_EQ(calls, 1) << c.size;
    EXPECT_EQ(seenFirstRead, c.firstRead) << c.size;
    EXPECT_EQ(bytes.data(), reserved) << c.size;
    EXPECT_GE(bytes.capacity(), c.firstRead * 2) << c.size;
    EXPECT_TRUE(bytes == patternBytes(c.size)) << c.size;
  }
}

// A pipe has no size to go by: the buffer grows until the writer closes its end.
TEST_F(FileTest, ReadTakesAPipeToItsEnd) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sent = patternBytes(1000000);
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    for (std::size_t done = 0; done < sent.size(); done += 4096) out << sent.substr(done, 4096);
  });
  std::string bytes;
  std::size_t seenFirstRead = 0;
  FileResult failure = readWholeFile(fifo, bytes, [&](std::string&, std::size_t n) { seenFirstRead = n; });
  writer.join();
  ASSERT_EQ(messageOf(failure), "");
  EXPECT_EQ(seenFirstRead, 65536u);
  EXPECT_EQ(bytes.size(), sent.size());
  EXPECT_TRUE(bytes == sent);
}

// The step, path and errno are kept apart, so that a caller can tell a missing file (no token
// file: no token) from one it cannot read; the program's form names all three.
TEST_F(FileTest, ReadFailuresNameTheStepThePathAndTheReason) {
  const std::string plain = put("plain", "x");
  struct Case {
    std::string path;
    std::string operation;
    int errnum;
    std::string message;
  };
  const Case cases[] = {
      {path("missing"), "open", ENOENT, "open " + path("missing") + ": no such file or directory"},
      {plain + "/below", "open", ENOTDIR, "open " + plain + "/below: not a directory"},
      {dir, "read", EISDIR, "read " + dir + ": is a directory"},
  };
  for (const Case& c : cases) {
    std::string bytes = "before";
    FileResult failure = readWholeFile(c.path, bytes);
    ASSERT_NE(failure, std::nullopt) << c.path;
    EXPECT_EQ(failure->operation, c.operation) << c.path;
    EXPECT_EQ(failure->path, c.path);
    EXPECT_EQ(failure->errnum, c.errnum) << c.path;
    EXPECT_EQ(failure->message(), c.message);
    EXPECT_EQ(bytes, "") << c.path;
  }
}

// A new file gets the caller's mode less the umask (download: 0600, reference pages: 0666); an
// existing one is truncated and keeps its own bits.
TEST_F(FileTest, WriteCreatesWithTheModeAndKeepsAnExistingFilesBits) {
  struct Case {
    std::string name;
    mode_t mode;
    mode_t expected;
  };
  for (const Case& c : {Case{"private", 0600, 0600}, Case{"page", 0666, 0644}}) {
    const std::string file = path(c.name);
    const std::string bytes = patternBytes(200000);
    ASSERT_EQ(messageOf(writeWholeFile(file, bytes, c.mode)), "") << c.name;
    EXPECT_EQ(permissionBits(file), c.expected) << c.name;
    EXPECT_TRUE(contents(file) == bytes) << c.name;
  }

  const std::string existing = put("existing", "a longer text that was there before");
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  ASSERT_EQ(messageOf(writeWholeFile(existing, "short\0text"s, 0600)), "");
  EXPECT_EQ(contents(existing), "short\0text"s);
  EXPECT_EQ(permissionBits(existing), 0640u);

  ASSERT_EQ(messageOf(writeWholeFile(existing, "", 0600)), "");
  EXPECT_EQ(contents(existing), "");
}

TEST_F(FileTest, WriteFailuresNameTheStepThePathAndTheReason) {
  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {dir, "open " + dir + ": is a directory"},
      {path("no/such/dir/f"), "open " + path("no/such/dir/f") + ": no such file or directory"},
  };
  // A device that takes no bytes: the failure is the write's, not the open's.
  if (::access("/dev/full", W_OK) == 0)
    cases.push_back({"/dev/full", "write /dev/full: no space left on device"});
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf(writeWholeFile(c.path, "bytes", 0600)), c.message);
  }
}

// The limit is checked against the size of a regular file before anything is read (nothing is
// reserved for a sparse file of many GiB), and counted while reading anything else: /dev/zero
// never ends, and the buffer must stop one byte past the limit.
TEST_F(FileTest, ReadStopsAtTheSizeLimit) {
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string atLimit = put("at", patternBytes(kLimit));
  const std::string overLimit = put("over", patternBytes(kLimit + 1));
  const std::string sparse = path("sparse");
  ASSERT_EQ(::truncate(put("sparse", "").c_str(), off_t{4} << 30), 0);

  std::string bytes;
  ASSERT_EQ(messageOf(readWholeFile(atLimit, bytes, {}, kLimit)), "");
  EXPECT_TRUE(bytes == patternBytes(kLimit));

  for (const std::string& file : {overLimit, sparse}) {
    int reserved = 0;
    FileResult failure = readWholeFile(
        file, bytes, [&](std::string&, std::size_t) { ++reserved; }, kLimit);
    ASSERT_NE(failure, std::nullopt) << file;
    EXPECT_EQ(failure->errnum, EFBIG);
    EXPECT_EQ(failure->message(), "read " + file + ": larger than 64 KiB");
    EXPECT_EQ(reserved, 0) << file;
    EXPECT_EQ(bytes, "") << file;
  }

  if (::access("/dev/zero", R_OK) == 0) {
    FileResult failure = readWholeFile("/dev/zero", bytes, {}, std::size_t{3} << 20);
    ASSERT_NE(failure, std::nullopt);
    EXPECT_EQ(failure->message(), "read /dev/zero: larger than 3 MiB");
    EXPECT_EQ(bytes.size(), (std::size_t{3} << 20) + 1);
    // Not a doubling past the limit: 4 MiB is the string's own growth from 2 MiB.
    EXPECT_LT(bytes.capacity(), std::size_t{5} << 20);
  }
}

// The replacing write gives the same result as writing in place: the bytes, the old file's
// permission bits or, for a new file, the caller's mode less the umask. It leaves nothing else in
// the directory.
TEST_F(FileTest, ReplacingKeepsTheOldModeAndLeavesNothingBeside) {
  struct Case {
    std::string name;
    std::optional<mode_t> oldMode;  // nothing: no file there before
    mode_t newFileMode;
    mode_t expected;
  };
  const Case cases[] = {
      {"new-private", std::nullopt, 0600, 0600},
      {"new-page", std::nullopt, 0666, 0644},
      {"group-readable", 0640, 0600, 0640},
      {"executable", 0755, 0600, 0755},
      {"read-only", 0444, 0600, 0444},
      {"set-user-id", 04755, 0600, 0755},  // new content is not the program given those rights
  };
  for (const Case& c : cases) {
    const std::string file = path(c.name);
    if (c.oldMode) {
      put(c.name, "a longer text that was there before");
      ASSERT_EQ(::chmod(file.c_str(), *c.oldMode), 0);
      if (geteuid() != 0 && !(*c.oldMode & 0200)) continue;  // not writable for us; see below
    }
    const std::string bytes = "short\0text"s;
    ASSERT_EQ(messageOf(writeFileReplacing(file, bytes, c.newFileMode)), "") << c.name;
    EXPECT_EQ(contents(file), bytes) << c.name;
    EXPECT_EQ(permissionBits(file), c.expected) << c.name;
  }
  std::set<std::string> expected;
  for (const Case& c : cases) expected.insert(c.name);
  EXPECT_EQ(namesIn(dir), expected);
}

// A link keeps pointing where it pointed: the file it names gets the bytes, in its own directory,
// however many links lead there and whether they are relative or not. A link to nothing gets the
// file it names created.
TEST_F(FileTest, ReplacingThroughLinksReplacesTheFileTheyName) {
  ASSERT_TRUE(std::filesystem::create_directory(path("certs")));
  ASSERT_TRUE(std::filesystem::create_directory(path("live")));
  const std::string real = put("certs/v1.pem", "old certificate");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  struct Link {
    std::string name;
    std::string target;
  };
  const Link links[] = {
      {"live/relative.pem", "../certs/v1.pem"},
      {"live/absolute.pem", real},
      {"live/chain.pem", "relative.pem"},
      {"live/dangling.pem", "../certs/v2.pem"},
  };
  for (const Link& link : links) ASSERT_EQ(::symlink(link.target.c_str(), path(link.name).c_str()), 0);

  for (std::string name : {"live/relative.pem", "live/absolute.pem", "live/chain.pem"}) {
    const std::string bytes = "new certificate through " + name;
    ASSERT_EQ(messageOf(writeFileReplacing(path(name), bytes, 0600)), "") << name;
    EXPECT_EQ(contents(real), bytes) << name;
    EXPECT_EQ(permissionBits(real), 0640u) << name;
  }
  ASSERT_EQ(messageOf(writeFileReplacing(path("live/dangling.pem"), "second", 0600)), "");
  EXPECT_EQ(contents(path("certs/v2.pem")), "second");
  EXPECT_EQ(permissionBits(path("certs/v2.pem")), 0600u);

  for (const Link& link : links) {
    EXPECT_TRUE(std::filesystem::is_symlink(path(link.name))) << link.name;
    EXPECT_EQ(std::filesystem::read_symlink(path(link.name)).string(), link.target) << link.name;
  }
  EXPECT_EQ(namesIn(path("certs")), (std::set<std::string>{"v1.pem", "v2.pem"}));
  EXPECT_EQ(namesIn(path("live")),
            (std::set<std::string>{"relative.pem", "absolute.pem", "chain.pem", "dangling.pem"}));
}

// Every failure keeps the old file and leaves nothing beside it, and names the user's path as
// given, with the step that failed.
TEST_F(FileTest, ReplacingFailuresKeepTheOldFileAndLeaveNothingBeside) {
  const std::string old = "the old content";
  const std::string existing = put("existing", old);
  ASSERT_EQ(::symlink("loop-b", path("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", path("loop-b").c_str()), 0);
  // The path, and the reason its open is refused.
  std::map<std::string, std::string> refusals = {
      {dir, "is a directory"},
      {path("no/such/dir/f"), "no such file or directory"},
      {existing + "/below", "not a directory"},
      {path("loop-a"), "too many levels of symbolic links"},
      {"", "no such file or directory"},
  };
  if (geteuid() != 0) {  // permission bits do not stop root
    const std::string locked = put("locked", old);
    ASSERT_EQ(::chmod(locked.c_str(), 0400), 0);
    refusals[locked] = "permission denied";
  }
  for (const auto& [file, reason] : refusals)
    EXPECT_EQ(messageOf(writeFileReplacing(file, "new", 0600)), "open " + file + ": " + reason);
  EXPECT_EQ(contents(existing), old);
  std::set<std::string> expected{"existing", "loop-a", "loop-b"};
  if (geteuid() != 0) expected.insert("locked");
  EXPECT_EQ(namesIn(dir), expected);

  // A write that fails half-way: over the file size limit, which the child sets for itself
  // (with the signal that would kill it set aside, as the program does).
  const std::string big = patternBytes(200000);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = messageOf(writeFileReplacing(existing, big, 0600));
    (void)!::write(report[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string message;
  char chunk[512];
  for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;) message.append(chunk, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(message, "write " + existing + ": file too large");
  EXPECT_EQ(contents(existing), old);
  EXPECT_EQ(namesIn(dir), expected);
}

// What cannot be replaced by another file is written where it is: a device keeps being that
// device (and /dev/full refuses the write, not the open).
TEST_F(FileTest, ReplacingADeviceWritesToIt) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  ASSERT_EQ(::symlink("/dev/full", path("full").c_str()), 0);
  EXPECT_EQ(messageOf(writeFileReplacing("/dev/full", "bytes", 0600)),
            "write /dev/full: no space left on device");
  EXPECT_EQ(messageOf(writeFileReplacing(path("full"), "bytes", 0600)),
            "write " + path("full") + ": no space left on device");
  EXPECT_TRUE(std::filesystem::is_symlink(path("full")));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"full"}));
  if (::access("/dev/null", W_OK) == 0) {
    EXPECT_EQ(messageOf(writeFileReplacing("/dev/null", "bytes", 0600)), "");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

// A settings file is read only when it is a regular file within the limit; anything else is
// refused unread (a FIFO without a writer would wait forever, /dev/zero never ends) and says why,
// while a missing file or a directory fails as the system failed it.
TEST_F(FileTest, ReadingARegularFileOnlyRefusesAnythingElseUnread) {
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string atLimit = put("at", patternBytes(kLimit));
  const std::string over = put("over", patternBytes(kLimit + 1));
  const std::string sparse = put("sparse", "");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{4} << 30), 0);
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = path("zero");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);

  std::string bytes;
  ASSERT_EQ(messageOf(readRegularFile(atLimit, bytes, kLimit)), "");
  EXPECT_TRUE(bytes == patternBytes(kLimit));

  struct Case {
    std::string path;
    std::string message;
    bool refusedByRule;
  };
  const Case cases[] = {
      {over, "read " + over + ": larger than 64 KiB", true},
      {sparse, "read " + sparse + ": larger than 64 KiB", true},
      {fifo, "read " + fifo + ": a FIFO, not a regular file", true},
      {zero, "read " + zero + ": a character device, not a regular file", true},
      {"/dev/zero", "read /dev/zero: a character device, not a regular file", true},
      {dir, "read " + dir + ": is a directory", false},
      {path("missing"), "open " + path("missing") + ": no such file or directory", false},
  };
  for (const Case& c : cases) {
    bytes = "before";
    FileResult failure = readRegularFile(c.path, bytes, kLimit);
    ASSERT_NE(failure, std::nullopt) << c.path;
    EXPECT_EQ(failure->message(), c.message);
    EXPECT_EQ(failure->refusedByRule(), c.refusedByRule) << c.path;
    EXPECT_EQ(bytes, "") << c.path;
  }
}

// A file with other names keeps them: it is written where it is, so that every name shows the
// new content, and nothing is left beside it.
TEST_F(FileTest, ReplacingAHardLinkedFileWritesItInPlace) {
  const std::string file = put("key.pem", "the old content, longer than the new");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::link(file.c_str(), path("other-name.pem").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  ASSERT_EQ(messageOf(writeFileReplacing(file, "new\0bytes"s, 0600)), "");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(contents(path("other-name.pem")), "new\0bytes"s);
  EXPECT_EQ(permissionBits(file), 0640u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"key.pem", "other-name.pem"}));
}

// The new file takes every extended attribute of the old one, whatever its value (empty, binary,
// large), and is still a new file: the replacement stays atomic.
TEST_F(FileTest, ReplacingCopiesExtendedAttributes) {
  const std::string file = put("key.pem", "old");
  const std::map<std::string, std::string> attributes = {
      {"user.origin", "secret/tls"},
      {"user.empty", ""},
      {"user.binary", patternBytes(3000)},
  };
  for (const auto& [name, value] : attributes)
    if (::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
      GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  ASSERT_EQ(messageOf(writeFileReplacing(file, "new", 0600)), "");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(contents(file), "new");
  std::map<std::string, std::string> found;
  std::string names(4096, '\0');
  ssize_t size = ::listxattr(file.c_str(), names.data(), names.size());
  ASSERT_GE(size, 0);
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    std::string name = names.substr(at, names.find('\0', at) - at);
    std::string value(8192, '\0');
    ssize_t length = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    ASSERT_GE(length, 0) << name;
    value.resize(static_cast<std::size_t>(length));
    found[name] = value;
  }
  EXPECT_EQ(found, attributes);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"key.pem"});
}

}  // namespace
}  // namespace platform
