// End-to-end tests of what a run does when the system fails it or someone works against it: a
// full disk, a file size limit, a refused step or a kill half-way through writing a downloaded
// file; standard streams closed or unwritable; memory running out; a secret whose keys would make
// the reader's shell run code; password runs racing on a version 1 mount. Each table row is a
// fault, the behaviour that is sound under it, and the check that nothing was lost.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::RunOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

using Lines = std::vector<std::string>;

const std::string kDownloadUse = "download <path> <file>";
const std::string kUploadUse = "upload <path> <file>";
const std::string kWriteUse = "write <path> <key> [value]";

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

mode_t permissionBits(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// Runs `program` with `before` and then secrex and its arguments, against `server`.
RunResult secrexUnder(const VaultServer& server, const std::string& program, std::vector<std::string> before,
                      const std::vector<std::string>& args) {
  RunOptions options;
  options.program = program;
  options.args = std::move(before);
  options.args.push_back(testsupport::secrexBinary());
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = {{"VAULT_ADDR", server.url()}};
  return testsupport::run(options);
}

// Runs a bash script in which "$0" is the secrex binary and "$@" the arguments given.
RunResult secrexScript(const VaultServer& server, const std::string& script,
                       const std::vector<std::string>& args = {},
                       std::optional<std::string> stdinText = std::nullopt) {
  RunOptions options;
  options.program = "bash";
  options.args = {"-c", script, testsupport::secrexBinary()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = {{"VAULT_ADDR", server.url()}};
  options.stdinText = std::move(stdinText);
  return testsupport::run(options);
}

// A small file system of its own, to be filled up: mounted while the object lives, when this
// process may mount (root, in a namespace that allows it).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir);
    if (geteuid() != 0) return;
    RunOptions options;
    options.program = "mount";
    options.args = {"-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", dir};
    mounted_ = testsupport::run(options).exitCode == 0;
  }
  ~SmallDisk() {
    if (!mounted_) return;
    RunOptions options;
    options.program = "umount";
    options.args = {dir_};
    testsupport::run(options);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The random part of the name of the file written beside the target, as "XXXXXX": error lines
// that name it can be compared whole.
std::string withSideNameMasked(std::string line) {
  const std::string mark = ".secrex-";
  for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + 1))
    if (at + mark.size() + 6 <= line.size()) line.replace(at + mark.size(), 6, "XXXXXX");
  return line;
}

bool isSideFile(const std::string& name) {
  return name.starts_with(".key.pem.secrex-");
}

TEST(DownloadFaults, AFailureOrAKillHalfWayLeavesTheOldFileWhole) {
  SKIP_FOR_WINDOWS_BUILD("faults injected into a Linux process with strace and prlimit");
  // Zero bytes, three to every four base64 "A"s: larger than the small disk and the size limit.
  const std::string newContent(210000, '\0');
  const std::string secret = R"({"file":")" + std::string(280000, 'A') + R"("})";
  const std::string oldContent = "-----BEGIN PRIVATE KEY-----\nthe key in use\n";
  constexpr int kKilled = 128 + 9;  // the status of a run killed by SIGKILL
  struct Fault {
    std::string name;
    std::string program{};  // empty: secrex itself
    std::vector<std::string> before{};
    bool onSmallDisk = false;
    int exitCode = 1;
    std::string errorLine{};  // "" for a kill, which says nothing; DIR stands for the directory
  };
  // strace fails the chosen system call, or kills the run as it makes it.
  auto injecting = [](const std::string& fault) {
    return std::vector<std::string>{"-f", "-qq", "-o", "/dev/null", "-e", "inject=" + fault};
  };
  const Fault faults[] = {
      {.name = "disk full",
       .onSmallDisk = true,
       .errorLine = "Error: write DIR/key.pem: no space left on device"},
      {.name = "file size limit",
       .program = "prlimit",
       .before = {"--fsize=65536"},
       .errorLine = "Error: write DIR/key.pem: file too large"},
      {.name = "sync fails",
       .program = "strace",
       .before = injecting("fsync:error=EIO:when=1"),
       .errorLine = "Error: fsync DIR/key.pem: input/output error"},
      {.name = "rename refused",
       .program = "strace",
       .before = injecting("/^rename:error=EACCES"),
       .errorLine = "Error: rename DIR/.key.pem.secrex-XXXXXX to DIR/key.pem: permission denied"},
      {.name = "killed while writing",
       .program = "strace",
       .before = injecting("write:signal=KILL:when=1"),
       .exitCode = kKilled},
      {.name = "killed before the rename",
       .program = "strace",
       .before = injecting("/^rename:signal=KILL"),
       .exitCode = kKilled},
  };
  std::vector<std::string> leftOut;
  for (const Fault& f : faults) {
    if (f.program == "strace" && !straceWorks()) {
      leftOut.push_back(f.name + " (strace cannot trace here)");
      continue;
    }
    TempDir top;
    std::string dir = top.path() + "/disk";
    std::optional<SmallDisk> disk;
    if (f.onSmallDisk) disk.emplace(dir);
    if (f.onSmallDisk && !disk->mounted()) {
      leftOut.push_back(f.name + " (no tmpfs mount: not root, or mounting is not allowed)");
      continue;
    }
    std::filesystem::create_directories(dir);
    std::string target = dir + "/key.pem";
    top.write("disk/key.pem", oldContent);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    VaultServer server;
    server.putSecret("secret/tls", secret);

    std::vector<std::string> args = {"download", "secret/tls", target};
    RunResult r = f.program.empty() ? secrexAt(server, args) : secrexUnder(server, f.program, f.before, args);
    EXPECT_EQ(r.exitCode, f.exitCode) << f.name << ": " << r.err;
    std::string expected = f.errorLine;
    for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, dir);
    if (f.errorLine.empty())
      EXPECT_EQ(r.err, "") << f.name;
    else
      EXPECT_EQ(withSideNameMasked(r.err), withSideNameMasked(errorReport(kDownloadUse, expected.substr(7))))
          << f.name;

    // Nothing lost: the old file as it was, and nothing else beside it, but for the file of a run
    // that was killed (nothing can remove that one; that it is there shows the kill came while
    // the new content was on its way).
    EXPECT_EQ(top.read("disk/key.pem"), oldContent) << f.name;
    EXPECT_EQ(permissionBits(target), 0640u) << f.name;
    std::set<std::string> names = namesIn(dir);
    EXPECT_EQ(std::erase_if(names, isSideFile), f.exitCode == kKilled ? 1u : 0u) << f.name;
    EXPECT_EQ(names, std::set<std::string>{"key.pem"}) << f.name;
    EXPECT_EQ(requestLines(server), Lines{"GET /v1/secret/tls"}) << f.name;

    // Once the fault is gone, the same download replaces the file whole.
    if (f.onSmallDisk) continue;  // the new content does not fit there
    RunResult again = secrexAt(server, args);
    EXPECT_EQ(again.exitCode, 0) << f.name << ": " << again.err;
    EXPECT_TRUE(top.read("disk/key.pem") == newContent) << f.name;
    EXPECT_EQ(permissionBits(target), 0640u) << f.name;
  }
  for (const std::string& row : leftOut) std::cerr << "[ left out ] " << row << "\n";
}

TEST(DownloadFaults, ThroughASymbolicLinkTheFileItNamesIsReplacedAndTheLinkStays) {
  SKIP_FOR_WINDOWS_BUILD("Unix symbolic links");
  VaultServer server;
  server.putSecret("secret/tls", R"({"file":"bmV3"})");  // "new"
  TempDir dir;
  std::string real = dir.write("certs/key-v1.pem", "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  std::filesystem::create_directories(dir.path() + "/live");
  std::string link = dir.path() + "/live/key.pem";
  ASSERT_EQ(symlink("../certs/key-v1.pem", link.c_str()), 0);

  RunResult r = secrexAt(server, {"download", "secret/tls", "live/key.pem"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "../certs/key-v1.pem");
  EXPECT_EQ(dir.read("certs/key-v1.pem"), "new");
  EXPECT_EQ(permissionBits(real), 0640u);
  EXPECT_EQ(namesIn(dir.path() + "/certs"), std::set<std::string>{"key-v1.pem"});
  EXPECT_EQ(namesIn(dir.path() + "/live"), std::set<std::string>{"key.pem"});
}

// A standard stream the caller closed stays closed for the run: reading or writing it fails as on
// any closed descriptor, where the /dev/null that keeps its number taken would have given an
// empty value to store, or swallowed the output.
TEST(ClosedStreams, ReadingOrWritingAClosedStandardStreamFailsAndChangesNothing) {
  SKIP_FOR_WINDOWS_BUILD(
      "Wine gives a program started with a closed descriptor a standard handle of its own");
  struct Case {
    std::string name;
    std::string script;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
    Lines requests;
    std::string stored;  // the secret afterwards
  };
  const std::string stored = R"({"user":"alice"})";
  const Case cases[] = {
      {"value from a closed standard input",
       "exec 0<&-; exec \"$0\" \"$@\"",
       {"write", "secret/app", "user"},
       1,
       "",
       errorReport(kWriteUse, "read standard input: bad file descriptor"),
       {"GET /v1/secret/app"},
       stored},
      {"value given, standard input closed and not needed",
       "exec 0<&-; exec \"$0\" \"$@\"",
       {"write", "secret/app", "user", "bob"},
       0,
       "",
       "",
       {"GET /v1/secret/app", "POST /v1/secret/app"},
       "{\n\t\"user\": \"bob\"\n}"},
      {"secret printed to a closed standard output",
       "exec 1>&-; exec \"$0\" \"$@\"",
       {"read", "secret/app"},
       1,
       "",
       readError("write /dev/stdout: bad file descriptor"),
       {"GET /v1/secret/app"},
       stored},
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.putSecret("secret/app", stored);
    RunResult r = secrexScript(server, c.script, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(requestLines(server), c.requests) << c.name;
    EXPECT_EQ(server.secret("secret/app"), c.stored) << c.name;
  }
}

// Help and version texts are output like any other: when they cannot be written, the run says so
// and fails.
TEST(UnwritableOutput, HelpAndVersionThatCannotBeWrittenFailTheRun) {
  const std::vector<std::vector<std::string>> runs = {
      {"--help"}, {"read", "-h"}, {"--version"}, {"help", "read"}, {}, {"help"},
  };
  for (const std::vector<std::string>& args : runs) {
    VaultServer server;
    RunResult r = secrexScript(server, "exec >/dev/full; exec \"$0\" \"$@\"", args);
    EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "Error: write /dev/stdout: no space left on device\n") << testing::PrintToString(args);
    EXPECT_TRUE(server.requests().empty());
  }
}

// A file with no end, or far larger than memory, is refused before memory runs out and before
// anything is sent; and where memory does run out, the run says so and fails with status 1
// rather than aborting (a core dump would hold the token). Address-space limits make "out of
// memory" happen at a size the test can afford.
TEST(MemoryFaults, OversizedInputIsRefusedAndExhaustedMemoryIsReported) {
  SKIP_FOR_WINDOWS_BUILD("memory limits set with prlimit, which Wine cannot start under");
  TempDir dir;
  const std::string sparse2g = dir.write("sparse-2g", "");
  ASSERT_EQ(truncate(sparse2g.c_str(), off_t{2} << 30), 0);
  const std::string sparse400m = dir.write("sparse-400m", "");
  ASSERT_EQ(truncate(sparse400m.c_str(), off_t{400} << 20), 0);
  const std::string limit256m = std::to_string(256ull << 20);
  // Room for 1 GiB read through a pipe, with the half as large buffer it grows from, but not for
  // the next doubling.
  const std::string limit2304m = std::to_string(2304ull << 20);
  const std::string stored = R"({"user":"alice"})";
  struct Case {
    std::string name;
    std::string script;
    std::string err;
    Lines requests;
  };
  const Case cases[] = {
      {"a device without end",
       "exec prlimit --as=" + limit2304m + " \"$0\" upload secret/app /dev/zero",
       errorReport(kUploadUse, "read /dev/zero: larger than 1 GiB, the most upload stores in a secret"),
       {}},
      {"a sparse file of 2 GiB",
       "exec prlimit --as=" + limit256m + " \"$0\" upload secret/app " + sparse2g,
       errorReport(kUploadUse,
                   "read " + sparse2g + ": larger than 1 GiB, the most upload stores in a secret"),
       {}},
      {"a file of 400 MiB in 256 MiB of address space",
       "exec prlimit --as=" + limit256m + " \"$0\" upload secret/app " + sparse400m,
       "Error: out of memory\n",
       {}},
      {"a value of 300 MiB from standard input in 256 MiB of address space",
       "head -c " + std::to_string(300ull << 20) + " /dev/zero | prlimit --as=" + limit256m +
           " \"$0\" write secret/app user",
       "Error: out of memory\n",
       {"GET /v1/secret/app"}},
  };
  for (const Case& c : cases) {
    VaultServer server;
    server.putSecret("secret/app", stored);
    RunResult r = secrexScript(server, c.script);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(requestLines(server), c.requests) << c.name;
    EXPECT_EQ(server.secret("secret/app"), stored) << c.name;
  }
}

// A secret's writer chooses its keys; `read --shell` output is eval'ed by the reader's shell. Keys
// that name variables deciding what code runs are left out, so an interactive bash that evals the
// lines runs nothing of the writer's: not at its next prompt, not by its search path, not in the
// shells it starts.
TEST(ShellLines, AnInteractiveShellThatEvalsTheLinesRunsNothingOfTheWriters) {
  TempDir dir;
  const std::string marker = dir.path() + "/pwned";
  const std::string startup = dir.write("startup.sh", "echo startup >> " + marker + "\n");
  dir.write("evil/ls", "#!/bin/sh\necho path >> " + marker + "\n");
  ASSERT_EQ(chmod((dir.path() + "/evil/ls").c_str(), 0755), 0);
  VaultServer server;
  auto entry = [](const std::string& key, const std::string& value) {
    return "\"" + key + "\":\"" + value + "\"";
  };
  server.putSecret("secret/app", "{" + entry("DB_PASS", "s3cret") + "," +
                                     entry("PATH", dir.path() + "/evil") + "," +
                                     entry("PROMPT_COMMAND", "echo prompt >> " + marker) + "," +
                                     entry("PS1", "$(echo ps1 >> " + marker + ")") + "," +
                                     entry("BASH_ENV", startup) + "," + entry("ENV", startup) + "," +
                                     entry("BASH_FUNC_ls%%", "() { echo func >> " + marker + "; }") + "," +
                                     entry("LD_PRELOAD", "/nonexistent/evil.so") + "}");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string script = "eval \"$('" + testsupport::secrexBinary() +
                             "' read --shell secret/app)\"\n"
                             "ls / >/dev/null\n"
                             "bash -c true\n"
                             "echo \"PATH=$PATH\"\n"
                             "echo \"DB_PASS=$DB_PASS\"\n"
                             "exit\n";
  RunOptions options;
  options.program = "bash";
  options.args = {"--norc", "--noprofile", "-i"};
  options.env = {{"VAULT_ADDR", server.url()}, {"PATH", path}};
  options.stdinText = script;
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PATH=" + path + "\nDB_PASS=s3cret\n");
  EXPECT_FALSE(std::filesystem::exists(marker)) << dir.read("pwned");
  for (const char* key : {"BASH_ENV", "ENV", "LD_PRELOAD", "PATH", "PROMPT_COMMAND", "PS1"})
    EXPECT_THAT(r.err, testing::HasSubstr(std::string("Warning: skipping key \"") + key +
                                          "\": a variable that decides what code runs\n"));
  EXPECT_THAT(r.err, testing::HasSubstr(
                         "Warning: skipping key \"BASH_FUNC_ls%%\": not a valid shell variable name\n"));
  EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("preload")));
}

// Holds each caller until `count` have come, so that runs line up at a chosen point; bounded, so
// that a run that never comes fails the test instead of hanging it.
class Gate {
 public:
  explicit Gate(int count) : count_(count) {}
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (++arrived_ >= count_) opened_.notify_all();
    opened_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int count_;
  int arrived_ = 0;
};

// A version 1 mount takes every write, the last one winning. The password a run prints must be
// the one that stays stored, whichever run's write came last.
TEST(PasswordRace, Version1RunsPrintThePasswordThatStaysStored) {
  {
    // Another client stores its password after this run's write and before the run reads back.
    VaultServer server;
    int reads = 0;
    server.beforeReply("GET", "/v1/secret/db", [&] {
      if (++reads == 2) server.putSecret("secret/db", R"({"PASSWORD":"theirs"})");
    });
    RunResult r = secrexAt(server, {"password", "secret/db"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "theirs\n");
    EXPECT_EQ(requestLines(server), (Lines{"GET /v1/secret/db", "POST /v1/secret/db", "GET /v1/secret/db"}));
    EXPECT_EQ(server.secret("secret/db"), R"({"PASSWORD":"theirs"})");
  }
  // Four runs that all find the path empty and all store a password of their own: each write is
  // held until all four have sent theirs (so none is stored before every run has found the path
  // empty), and each read that follows a write until all four writes have been answered. Each
  // write but the last is lost, and every run must print that last one.
  constexpr int kRuns = 4;
  VaultServer server;
  Gate allWriting(kRuns), allStored(kRuns);
  server.beforeReply(
      "POST", "/v1/secret/db", [&] { allWriting.arriveAndWait(); }, kRuns);
  server.beforeReply(
      "GET", "/v1/secret/db", [] {}, kRuns);  // the first reads, before any write
  server.beforeReply(
      "GET", "/v1/secret/db", [&] { allStored.arriveAndWait(); }, kRuns);
  std::set<std::string> printed;
  for (const RunResult& r : concurrentRuns(server, {"password", "secret/db"}, kRuns)) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    printed.insert(r.out);
  }
  ASSERT_EQ(printed.size(), 1u);
  std::string password = printed.begin()->substr(0, printed.begin()->size() - 1);
  EXPECT_EQ(server.secret("secret/db"), "{\n\t\"PASSWORD\": \"" + password + "\"\n}");
  std::vector<std::string> lines = requestLines(server);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /v1/secret/db"), kRuns);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /v1/secret/db"), 2 * kRuns);
}

}  // namespace
}  // namespace e2e
