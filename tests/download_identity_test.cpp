// End-to-end tests of what `download` keeps of the file it writes over. The file is replaced in one
// step (a new file renamed over it) only when the new file can be the same file in all but its
// content: one name, the same owner and group, the same extended attributes and ACLs. Otherwise it
// is written in place, as editors do: a hard-linked file, a file shared through its group, an
// attribute the user may not set, a read-only directory holding a writable file.
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::RunOptions;
using testsupport::TempDir;
using testsupport::VaultServer;

// Users and a group that exist nowhere but in these files' metadata, and the user "nobody".
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kSharedGroup = 4242;
constexpr uid_t kNobody = 65534;

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Every extended attribute of a file, ACLs (system.posix_acl_access) included, as this process
// (root, in CI) sees them.
std::map<std::string, std::string> attributesOf(const std::string& file) {
  std::map<std::string, std::string> attributes;
  std::string names(65536, '\0');
  ssize_t size = listxattr(file.c_str(), names.data(), names.size());
  if (size < 0) return attributes;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    std::string name = names.substr(at, names.find('\0', at) - at);
    std::string value(65536, '\0');
    ssize_t length = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    attributes[name] = value;
  }
  return attributes;
}

// What makes a file the same file to its users, but for its content.
struct Identity {
  uid_t owner;
  gid_t group;
  mode_t mode;
  nlink_t links;
  std::map<std::string, std::string> attributes;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const std::string& file, ino_t* inode = nullptr) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  if (inode) *inode = info.st_ino;
  return {info.st_uid, info.st_gid, info.st_mode & 07777, info.st_nlink, attributesOf(file)};
}

std::string describe(const Identity& id) {
  std::string text = "owner " + std::to_string(id.owner) + ", group " + std::to_string(id.group) + ", mode " +
                     std::to_string(id.mode) + ", links " + std::to_string(id.links) + ", attributes";
  for (const auto& [name, value] : id.attributes) text += " " + name + "(" + std::to_string(value.size()) + ")";
  return text;
}

// Whether files in temporary directories take user extended attributes (not every file system
// does), and whether setfacl is there and they take ACLs.
bool userAttributesWork() {
  TempDir probe;
  std::string file = probe.write("probe", "");
  return setxattr(file.c_str(), "user.probe", "1", 1, 0) == 0;
}

bool setfaclInstalled() {
  RunOptions options;
  options.program = "setfacl";
  options.args = {"--version"};
  try {
    return testsupport::run(options).exitCode == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool aclsWork() {
  TempDir probe;
  RunOptions options;
  options.program = "setfacl";
  options.args = {"-m", "u:" + std::to_string(kOtherUser) + ":r", probe.write("probe", "")};
  return testsupport::run(options).exitCode == 0;
}

void setfacl(const std::vector<std::string>& args) {
  RunOptions options;
  options.program = "setfacl";
  options.args = args;
  RunResult r = testsupport::run(options);
  ASSERT_EQ(r.exitCode, 0) << "setfacl: " << r.err;
}

void setAttribute(const std::string& file, const std::string& name, const std::string& value) {
  ASSERT_EQ(setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << name << ": " << std::strerror(errno);
}

// Who runs the download: this process's user, or another one with the groups given (setpriv,
// which only root may use to become someone else).
struct Runner {
  std::optional<uid_t> user{};
  std::vector<gid_t> groups{};
};

RunResult download(const VaultServer& server, const std::string& program, const std::string& dir,
                   const std::string& file, const Runner& runner) {
  RunOptions options;
  std::vector<std::string> args = {"download", "secret/tls", file};
  if (runner.user) {
    std::string groups;
    for (gid_t g : runner.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
    options.program = "setpriv";
    options.args = {"--reuid=" + std::to_string(*runner.user), "--regid=" + std::to_string(runner.groups.at(0)),
                    "--groups=" + groups, "--", program};
    options.args.insert(options.args.end(), args.begin(), args.end());
  } else {
    options.program = program;
    options.args = args;
  }
  options.env = {{"VAULT_ADDR", server.url()}, {"VAULT_TOKEN", "t"}, {"HOME", dir}};
  options.cwd = dir;
  return testsupport::run(options);
}

TEST(DownloadIdentity, AFileIsReplacedOnlyWhenTheNewOneCanBeTheSameFileElseWrittenInPlace) {
  SKIP_FOR_WINDOWS_BUILD("Unix owners, hard links, extended attributes and ACLs");
  const bool root = geteuid() == 0;
  if (!setfaclInstalled() && std::getenv("CI")) FAIL() << "setfacl (package acl) is missing";
  const bool acls = setfaclInstalled() && aclsWork();
  const bool userAttributes = userAttributesWork();
  // The program in a directory that every user may enter, so that another user can run it.
  TempDir bin;
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  const std::string program = bin.path() + "/secrex";
  std::filesystem::copy_file(testsupport::secrexBinary(), program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);

  struct Row {
    std::string name;
    bool needsRoot = false;
    bool needsAcls = false;
    bool needsUserAttributes = false;
    // Makes the fault, given the directory and the file in it; says who runs the download.
    std::function<Runner(const std::string& dir, const std::string& file)> setUp;
    bool inPlace = false;
  };
  const Row rows[] = {
      {.name = "a file of one's own",
       .setUp = [](const std::string&, const std::string&) { return Runner{}; }},
      {.name = "a file with a second name",
       .setUp =
           [](const std::string& dir, const std::string& file) {
             EXPECT_EQ(link(file.c_str(), (dir + "/other-name.pem").c_str()), 0);
             return Runner{};
           },
       .inPlace = true},
      {.name = "extended attributes",
       .needsUserAttributes = true,
       .setUp =
           [](const std::string&, const std::string& file) {
             setAttribute(file, "user.origin", "secret/tls");
             setAttribute(file, "user.checksum", std::string("\0\1\2\377", 4));
             return Runner{};
           }},
      {.name = "an ACL",
       .needsAcls = true,
       .setUp =
           [](const std::string&, const std::string& file) {
             setfacl({"-m", "u:" + std::to_string(kOtherUser) + ":r,g:" + std::to_string(kSharedGroup) + ":rw", file});
             return Runner{};
           }},
      {.name = "no ACL in a directory whose default ACL a new file would take",
       .needsAcls = true,
       .setUp =
           [](const std::string& dir, const std::string&) {
             setfacl({"-d", "-m", "u:" + std::to_string(kOtherUser) + ":rw", dir});
             return Runner{};
           }},
      {.name = "another user's file, downloaded by root",
       .needsRoot = true,
       .setUp =
           [](const std::string&, const std::string& file) {
             EXPECT_EQ(chown(file.c_str(), kOtherUser, kSharedGroup), 0);
             return Runner{};
           }},
      {.name = "a file shared through its group, downloaded by a member",
       .needsRoot = true,
       .setUp =
           [](const std::string& dir, const std::string& file) {
             EXPECT_EQ(chown(dir.c_str(), kOtherUser, kSharedGroup), 0);
             EXPECT_EQ(chmod(dir.c_str(), 02775), 0);
             EXPECT_EQ(chown(file.c_str(), kOtherUser, kSharedGroup), 0);
             EXPECT_EQ(chmod(file.c_str(), 0664), 0);
             return Runner{kNobody, {kSharedGroup}};
           },
       .inPlace = true},
      {.name = "a security attribute the user may not set",
       .needsRoot = true,
       .setUp =
           [](const std::string& dir, const std::string& file) {
             EXPECT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
             EXPECT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
             setAttribute(file, "security.secrex-test", "label");
             return Runner{kNobody, {kNobody}};
           },
       .inPlace = true},
      {.name = "a security attribute, downloaded by root",
       .needsRoot = true,
       .setUp =
           [](const std::string&, const std::string& file) {
             setAttribute(file, "security.secrex-test", "label");
             return Runner{};
           }},
      {.name = "a writable file in a read-only directory",
       .setUp =
           [root](const std::string& dir, const std::string& file) {
             if (!root) {
               EXPECT_EQ(chmod(dir.c_str(), 0555), 0);
               return Runner{};
             }
             // Root writes anywhere: the user who owns the file, not the directory, runs it.
             EXPECT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
             return Runner{kNobody, {kNobody}};
           },
       .inPlace = true},
  };

  const std::string oldContent = "-----BEGIN PRIVATE KEY-----\nthe old key, longer than the new\n";
  std::vector<std::string> leftOut;
  for (const Row& row : rows) {
    if (row.needsRoot && !root) {
      leftOut.push_back(row.name + " (needs root to give files to other users)");
      continue;
    }
    if (row.needsAcls && !acls) {
      leftOut.push_back(row.name + " (no setfacl, or no ACLs on this file system)");
      continue;
    }
    if (row.needsUserAttributes && !userAttributes) {
      leftOut.push_back(row.name + " (no user extended attributes on this file system)");
      continue;
    }
    VaultServer server;
    server.putSecret("secret/tls", R"({"file":"bmV3IGtleQ=="})");  // "new key"
    TempDir top;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const std::string dir = top.path() + "/certs";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string file = top.write("certs/key.pem", oldContent);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const bool failedBefore = ::testing::Test::HasFailure();
    Runner runner = row.setUp(dir, file);
    if (!failedBefore && ::testing::Test::HasFailure()) break;  // the row could not be made

    ino_t inodeBefore = 0, inodeAfter = 0;
    Identity before = identityOf(file, &inodeBefore);
    std::set<std::string> namesBefore = namesIn(dir);
    RunResult r = download(server, program, dir, "key.pem", runner);
    chmod(dir.c_str(), 0755);  // for the clean-up, in the read-only directory's row
    EXPECT_EQ(r.exitCode, 0) << row.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << row.name;
    EXPECT_EQ(top.read("certs/key.pem"), "new key") << row.name;
    Identity after = identityOf(file, &inodeAfter);
    EXPECT_EQ(after, before) << row.name << "\n  before: " << describe(before) << "\n  after:  " << describe(after);
    EXPECT_EQ(inodeAfter == inodeBefore, row.inPlace) << row.name << (row.inPlace ? ": replaced" : ": in place");
    EXPECT_EQ(namesIn(dir), namesBefore) << row.name;
    if (namesBefore.count("other-name.pem")) {
      EXPECT_EQ(top.read("certs/other-name.pem"), "new key");
    }
  }
  for (const std::string& row : leftOut) std::cerr << "[ left out ] " << row << "\n";
}

// The one rule that the Windows build can tell too (its file information counts the links): a
// file with a second name is written in place, and both names show the new content.
TEST(DownloadIdentity, AFileWithASecondNameIsWrittenInPlaceOnEveryBuild) {
  VaultServer server;
  server.putSecret("secret/tls", R"({"file":"bmV3IGtleQ=="})");  // "new key"
  TempDir dir;
  const std::string file = dir.write("key.pem", "the old key, longer than the new");
  const std::string other = dir.path() + "/other-name.pem";
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  RunResult r = secrexAt(server, {"download", "secret/tls", "key.pem"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("key.pem"), "new key");
  EXPECT_EQ(dir.read("other-name.pem"), "new key");
  struct stat a {}, b {};
  ASSERT_EQ(stat(file.c_str(), &a), 0);
  ASSERT_EQ(stat(other.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 2u);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"key.pem", "other-name.pem"}));
}

}  // namespace
}  // namespace e2e
