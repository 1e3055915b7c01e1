// Tests of replacing a file: the new content arrives whole or not at all, the old file's mode,
// links, other names and extended attributes are kept, and nothing is left beside it.
#include "platform/file_posix_test_support.h"

namespace platform {
namespace {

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

// A file that holds a credential is its owner's alone once replaced, whatever the old one let
// others do: mode 0600, and none of the old access ACL, which would let them in again; its other
// attributes are kept. A file written in place (another hard link) is made so too.
TEST_F(FileTest, ReplacingOwnerOnlyGivesMode0600AndLeavesTheAccessAclBehind) {
  struct Case {
    std::string name;
    std::optional<mode_t> oldMode;  // nothing: no file there before
    bool hardLinked = false;
    std::string acl = "";  // an ACL entry given to the old file with setfacl -m
  };
  const Case cases[] = {
      {"new", std::nullopt},
      {"private", 0600},
      {"readable-by-all", 0644},
      {"writable-by-all", 0666},
      {"set-user-id", 04755},
      {"read-only", 0444},
      {"hard-linked", 0644, true},
      {"acl-for-a-user", 0640, false, "u:nobody:rw"},
      {"hard-linked-with-an-acl", 0600, true, "g:nogroup:r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(c.name);
    bool hasUserAttribute = false;
    if (c.oldMode) {
      put(c.name, "the old token, longer than the new");
      ASSERT_EQ(::chmod(file.c_str(), *c.oldMode), 0);
      if (geteuid() != 0 && !(*c.oldMode & 0200)) continue;  // not writable for us
      hasUserAttribute = ::setxattr(file.c_str(), "user.origin", "login", 5, 0) == 0;
      if (c.hardLinked) {
        ASSERT_EQ(::link(file.c_str(), path(c.name + ".other").c_str()), 0);
      }
      if (!c.acl.empty() && std::system(("setfacl -m " + c.acl + " " + file + " 2>/dev/null").c_str()) != 0) {
        std::cout << "no ACLs here (setfacl failed): " << c.name << " left out\n";
        continue;
      }
    }
    ASSERT_EQ(messageOf(writeFileReplacingOwnerOnly(file, "hvs.new")), "");
    EXPECT_EQ(contents(file), "hvs.new");
    EXPECT_EQ(permissionBits(file), 0600u);
    std::string acl(256, '\0');
    EXPECT_LT(::getxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size()), 0)
        << "an access ACL is left on the file";
    if (hasUserAttribute && !c.hardLinked) {
      char value[16] = {};
      EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 5) << "the other attributes are kept";
    }
    if (c.hardLinked) {
      EXPECT_EQ(contents(path(c.name + ".other")), "hvs.new");
    }
  }
  for (const std::string& name : namesIn(dir)) EXPECT_EQ(name.find(".secrex-"), std::string::npos) << name;
}

}  // namespace
}  // namespace platform
