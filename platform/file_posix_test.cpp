// Tests of whole-file reading and writing: the bytes come back exactly whatever the size and
// kind of file, room reserved by the caller survives the read, new and existing files get the
// permission bits callers rely on, and each failure names its step, path and reason.
#include "platform/file_posix_test_support.h"

namespace platform {
namespace {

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

}  // namespace
}  // namespace platform
