// End-to-end tests of `secrex upload` and `secrex download`: files of any bytes and size stored as
// base64 and written back, the permission bits of the written file, and that a bad value, a
// missing secret or an unusable local file leave everything untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::ScriptedReply;
using testsupport::TempDir;
using testsupport::VaultServer;

// kUploadUse and kDownloadUse are passed to errorReport together with a message, so every failure
// case below compares the whole standard error text against the use line of the command that
// failed.
const std::string kUploadUse = "upload <path> <file>";
const std::string kDownloadUse = "download <path> <file>";

// Builds a 256-byte string holding each byte value from 0 to 255 once, in ascending order, so that
// NUL, control bytes and bytes above 127 all make the round trip.
std::string allByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// The base64 of allByteValues(): 256 bytes are 85 full groups of three plus one leftover byte, so
// 86 groups of four characters (344 in all), with the last group padded by two "=".
const std::string kAllByteValuesBase64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BB"
    "QkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD"
    "hIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TF"
    "xsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";

// Masks with 07777, so the result holds the setuid, setgid and sticky bits along with rwx, and not
// the file type; if stat fails the test is marked failed and the zeroed struct yields 0.
mode_t permissionBits(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

bool exists(const std::string& file) {
  return std::filesystem::exists(file);
}

TEST(UploadDownload, EveryByteValueGoesUpAsBase64AndComesBackToAnOwnerOnlyFile) {
  VaultServer server;
  TempDir dir;
  std::string original = dir.write("key.der", allByteValues());
  RunResult up = secrexAt(server, {"upload", "secret/tls", original}, {{"VAULT_TOKEN", "tok"}});
  EXPECT_EQ(up.exitCode, 0) << up.err;
  EXPECT_EQ(up.out, "");
  EXPECT_EQ(up.err, "");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/secret/tls");
  // upload sends a tab-indented JSON object with the base64 as the only entry, under "file"; the
  // token header comes from VAULT_TOKEN in the environment.
  EXPECT_EQ(requests[0].body, "{\n\t\"file\": \"" + kAllByteValuesBase64 + "\"\n}");
  EXPECT_EQ(requests[0].header("X-Vault-Token"), "tok");

  // Clearing the log leaves only the download's requests to count below.
  server.clearRequests();
  // A relative target with dir as the working directory puts the copy next to the original.
  RunResult down = secrexAt(server, {"download", "secret/tls", "copy.der"}, {}, dir.path());
  EXPECT_EQ(down.exitCode, 0) << down.err;
  EXPECT_EQ(down.out, "");
  EXPECT_EQ(down.err, "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(dir.read("copy.der"), allByteValues());
  // 0600 is read and write for the owner only; a newly created download gets this mode with no
  // flag asking for it.
  if (!testsupport::testingWindowsBuild())  // no Unix permission bits there
    EXPECT_EQ(permissionBits(dir.path() + "/copy.der"), 0600u);
}

TEST(UploadDownload, EmptyFileIsAnEmptyStringAndComesBackEmpty) {
  VaultServer server;
  TempDir dir;
  RunResult up = secrexAt(server, {"upload", "secret/empty", dir.write("empty", "")});
  EXPECT_EQ(up.exitCode, 0) << up.err;
  // An empty file is stored as an empty base64 string and is not refused.
  EXPECT_EQ(server.secret("secret/empty"), "{\n\t\"file\": \"\"\n}");
  RunResult down = secrexAt(server, {"download", "secret/empty", "copy"}, {}, dir.path());
  EXPECT_EQ(down.exitCode, 0) << down.err;
  ASSERT_TRUE(exists(dir.path() + "/copy"));
  EXPECT_EQ(dir.read("copy"), "");
}

TEST(UploadDownload, ThirtyTwoMebibytesOfRandomBytesComeBackIdentical) {
  // 32u << 20 is 33554432 bytes, a multiple of 8, so the loop fills every byte; the fixed seed
  // gives the same content on every run.
  std::string bytes(32u << 20, '\0');
  std::mt19937_64 random(2024);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  VaultServer server;
  TempDir dir;
  RunResult up = secrexAt(server, {"upload", "secret/big", dir.write("big.bin", bytes)});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  // The stored size is the empty envelope plus the padded base64 length, (33554432 + 2) / 3 * 4 =
  // 44739244 characters, so any line breaks or extra characters in the stored value would fail
  // this check.
  EXPECT_EQ(server.secret("secret/big")->size(),
            std::string("{\n\t\"file\": \"\"\n}").size() + (bytes.size() + 2) / 3 * 4);
  RunResult down = secrexAt(server, {"download", "secret/big", "copy.bin"}, {}, dir.path());
  ASSERT_EQ(down.exitCode, 0) << down.err;
  EXPECT_TRUE(dir.read("copy.bin") == bytes);  // not EXPECT_EQ: a failure would print 32 MiB
}

TEST(Upload, ReplacesWhateverThePathHeld) {
  VaultServer server;
  // The existing secret has other keys and a different file value; the check below shows that
  // upload replaces the whole secret and does not merge into it.
  server.putSecret("secret/tls", R"({"a":"1","file":"b2xk","n":5})");
  TempDir dir;
  RunResult r = secrexAt(server, {"upload", "secret/tls", dir.write("f", "hi")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(server.secret("secret/tls"), "{\n\t\"file\": \"aGk=\"\n}");
}

TEST(Upload, AFileThatCannotBeReadSendsNothing) {
  TempDir dir;
  struct Case {
    std::string file;
    std::string message;
  };
  // A directory opens without error and fails only when read, hence the "read" prefix in its
  // message.
  std::vector<Case> cases = {
      {dir.path() + "/missing", "open " + dir.path() + "/missing: no such file or directory"},
      {dir.path(), "read " + dir.path() + ": is a directory"},
  };
  if (geteuid() != 0) {  // permission bits do not stop root
    std::string locked = dir.write("locked", "secret");
    // Mode 0 removes every permission, so opening the file for reading fails for a non-root user.
    chmod(locked.c_str(), 0);
    cases.push_back({locked, "open " + locked + ": permission denied"});
  }
  for (const Case& c : cases) {
    // A fresh server for each case means that an empty request log proves nothing was sent for
    // that file.
    VaultServer server;
    RunResult r = secrexAt(server, {"upload", "secret/tls", c.file});
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_EQ(r.err, errorReport(kUploadUse, c.message));
    EXPECT_TRUE(server.requests().empty()) << c.file;
  }
}

TEST(Download, ReplacesTheContentOfAnExistingFileAndKeepsItsMode) {
  VaultServer server;
  server.putSecret("secret/tls", R"({"file":"bmV3"})");
  TempDir dir;
  // The old content is longer than the new one, so a write that did not truncate would leave a
  // tail behind and the read-back would not equal "new".
  std::string target = dir.write("cert.pem", "an old and much longer content\n");
  // 0644 differs from the 0600 that a new file gets, so the mode check below shows that the
  // existing mode is kept.
  chmod(target.c_str(), 0644);
  RunResult r = secrexAt(server, {"download", "secret/tls", target});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.read("cert.pem"), "new");
  if (!testsupport::testingWindowsBuild())  // no Unix permission bits there
    EXPECT_EQ(permissionBits(target), 0644u);
}

TEST(Download, LineBreaksInTheValueAreSkipped) {
  VaultServer server;
  // As a tool that wraps its base64 would have stored it.
  server.putSecret("secret/tls", R"({"file":"AAECAwQF\r\nBgcICQ==\n"})");
  TempDir dir;
  RunResult r = secrexAt(server, {"download", "secret/tls", "out"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The groups on either side of the line breaks decode as if they were joined: 8 characters give
  // 6 bytes, and 8 characters ending in "==" give 4, so 10 bytes, with values 0 through 9.
  EXPECT_EQ(dir.read("out"), std::string("\0\1\2\3\4\5\6\7\10\11", 10));
}

TEST(Download, AValueThatIsNotBase64WritesNothing) {
  struct Case {
    std::string json;  // the value as stored, in JSON
    // The byte position in the stored string, after JSON unescaping, at which the error is
    // reported; line breaks count, so "Zg==\r\nZg==" fails at 6, the first byte after the padding
    // and the two line-break bytes.
    size_t offset;
  };
  const Case cases[] = {
      {R"("Zm9v YmFy")", 4},      // a blank
      {R"("Zm9vYmF\t")", 7},      // a tab
      {R"("Zm9-YmFy")", 3},       // the URL-safe alphabet
      {R"("=")", 0},              // nothing but padding
      {R"("Zm9vY===")", 5},       // padding after one character of a group
      {R"("Zm8=Zm9v")", 4},       // padding in the middle
      {R"("Zg==\r\nZg==")", 6},   // data after the padding
      {R"("Zm9vYg")", 6},         // the last group cut short
      {R"("Zm9vYg=\n")", 8},      // its second padding missing
      {R"("\u00e9t\u00e9")", 0},  // not ASCII
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.putSecret("secret/tls", R"({"file":)" + c.json + "}");
    TempDir dir;
    dir.write("existing", "keep");
    // Each bad value is tried against an existing file and a name not yet taken, to show that
    // nothing is overwritten and nothing is created.
    for (const char* target : {"existing", "new"}) {
      RunResult r = secrexAt(server, {"download", "secret/tls", target}, {}, dir.path());
      EXPECT_EQ(r.exitCode, 1) << c.json;
      EXPECT_EQ(r.err,
                errorReport(kDownloadUse, "illegal base64 data at input byte " + std::to_string(c.offset)))
          << c.json;
    }
    EXPECT_EQ(dir.read("existing"), "keep") << c.json;
    EXPECT_FALSE(exists(dir.path() + "/new")) << c.json;
  }
}

TEST(Download, ASecretWithoutAStringFileEntryWritesNothing) {
  struct Case {
    ScriptedReply reply;
    std::string message;
  };
  // The first four replies are successful reads with no string under "file" and share one message;
  // the 404 and 403 cases pass the server's status and errors on into the message.
  const Case cases[] = {
      {{200, {}, R"({"data":{"PASSWORD":"x"}})"}, "secret secret/tls has no string file entry"},
      {{200, {}, R"({"data":{"file":12}})"}, "secret secret/tls has no string file entry"},
      {{200, {}, R"({"data":{"file":null}})"}, "secret secret/tls has no string file entry"},
      {{204, {}, ""}, "secret secret/tls has no string file entry"},
      {{404, {}, R"({"errors":[]})"}, "404 : path secret/tls was not found"},
      {{403, {}, R"({"errors":["permission denied"]})"}, "403 : [permission denied]"},
  };
  for (const Case& c : cases) {
    VaultServer server;
    // Each case fixes the exact reply the server gives to the download's GET.
    server.script("GET", "/v1/secret/tls", c.reply);
    TempDir dir;
    dir.write("existing", "keep");
    for (const char* target : {"existing", "new"}) {
      RunResult r = secrexAt(server, {"download", "secret/tls", target}, {}, dir.path());
      EXPECT_EQ(r.exitCode, 1) << c.reply.body;
      EXPECT_EQ(r.err, errorReport(kDownloadUse, c.message)) << c.reply.body;
    }
    EXPECT_EQ(dir.read("existing"), "keep");
    EXPECT_FALSE(exists(dir.path() + "/new"));
  }
}

TEST(Download, ALocalFileThatCannotBeWrittenIsReported) {
  VaultServer server;
  // One server and one stored secret serve every case, since no case changes them.
  server.putSecret("secret/tls", R"({"file":"aGk="})");
  TempDir dir;
  struct Case {
    std::string target;
    std::string message;
  };
  // The second target lies inside directories that do not exist, and download does not create
  // them.
  std::vector<Case> cases = {
      {dir.path(), "open " + dir.path() + ": is a directory"},
      {dir.path() + "/no/such/dir/f", "open " + dir.path() + "/no/such/dir/f: no such file or directory"},
  };
  if (geteuid() != 0) {
    std::string locked = dir.write("locked", "keep");
    // 0400 is read-only for the owner, so opening the file for writing fails for a non-root user.
    chmod(locked.c_str(), 0400);
    cases.push_back({locked, "open " + locked + ": permission denied"});
  }
  for (const Case& c : cases) {
    // No working directory is given because every target is an absolute path built from
    // dir.path().
    RunResult r = secrexAt(server, {"download", "secret/tls", c.target});
    EXPECT_EQ(r.exitCode, 1) << c.target;
    EXPECT_EQ(r.err, errorReport(kDownloadUse, c.message));
  }
}

}  // namespace
}  // namespace e2e
