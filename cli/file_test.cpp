// Tests of whole-file reading and writing: the bytes come back exactly whatever the size and
// kind of file, room reserved by the caller survives the read, new and existing files get the
// permission bits callers rely on, and each failure names its step, path and reason.
#include "cli/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace cli {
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
  return result ? result->error().message : "";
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
    EXPECT_EQ(failure->error().message, c.message);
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

}  // namespace
}  // namespace cli
