// End-to-end tests of the hidden `secrex login`: each auth method's login request (no token
// header, the fields as a JSON object of strings), values from files and standard input, a
// password typed at a terminal, the token file that later runs read, --print, and refusals.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::LoginMethod;
using testsupport::RecordedRequest;
using testsupport::ScriptedReply;
using testsupport::ServerOptions;
using testsupport::TempDir;
using testsupport::VaultServer;
using Lines = std::vector<std::string>;

// A server that logs in with the four methods of the tests, and serves secret/app on a version 1
// mount and on the version 2 mount "kv/" only to the tokens those logins issue.
ServerOptions loginServer() {
  ServerOptions options;
  options.versionedMounts = {"kv/"};
  options.loginMethods = {
      {"approle", "approle", {{"role_id", "r-1"}, {"secret_id", "s-1"}}, {"default", "ci"}, 3600,
       {{"role_name", "build"}}},
      {"jwt", "jwt", {{"role", "deploy"}, {"jwt", "eyJ.a.b"}}, {"deploy"}, 5400, {{"role", "deploy"}}},
      {"kubernetes", "kubernetes", {{"role", "app"}, {"jwt", "sa-token"}}, {"default"}, 60,
       {{"role", "app"}, {"service_account_name", "web"}}},
      {"userpass", "userpass", {{"username", "alice"}, {"password", "p w\"\\"}}, {"default", "dev"}, 2764800, {}},
      {"approle", "ci-roles", {{"role_id", "r-2"}, {"secret_id", "s-2"}}, {}, 0, {}},
  };
  return options;
}

// The environment that makes `dir` the home directory of the run, where the token file is kept,
// on both builds. Wine hides HOME from Windows programs (and sets USERPROFILE from its own
// prefix, whatever the environment says), but passes the name on in another letter case, which a
// Windows program reads as HOME: the system compares names without regard to case.
Env homeAt(const std::string& dir, Env more = {}) {
  more["HOME"] = dir;
  if (testsupport::testingWindowsBuild()) more["Home"] = dir;
  return more;
}

std::string fileMode(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

// Expects the file to be its owner's alone: mode 0600 on Linux. Under Wine, which keeps the ACL a
// Windows program gives a file as its Unix permission bits, an owner-only ACL shows as no bits
// for others (0750), where a file made with the default ACL gets 0644.
void expectOwnersAlone(const std::string& path) {
  if (!testsupport::testingWindowsBuild()) {
    EXPECT_EQ(fileMode(path), "0600") << path;
    return;
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
  EXPECT_EQ(info.st_mode & 07, 0u) << "others may use " << path << ": " << fileMode(path);
}

struct Logged {
  RunResult run;
  RecordedRequest login;
};

TEST(Login, EachMethodSendsItsFieldsWithoutATokenAndLaterRunsCarryTheStoredToken) {
  struct Case {
    std::vector<std::string> args;
    std::string request;
    std::string body;
    std::string line;
  };
  const Case cases[] = {
      {{"approle", "role_id=r-1", "secret_id=s-1"},
       "POST /v1/auth/approle/login",
       R"({"role_id":"r-1","secret_id":"s-1"})",
       "Logged in with approle as role_name=build; policies: default, ci; lifetime: 1h"},
      {{"jwt", "role=deploy", "jwt=eyJ.a.b"},
       "POST /v1/auth/jwt/login",
       R"({"jwt":"eyJ.a.b","role":"deploy"})",
       "Logged in with jwt as role=deploy; policies: deploy; lifetime: 1h30m"},
      {{"kubernetes", "role=app", "jwt=sa-token"},
       "POST /v1/auth/kubernetes/login",
       R"({"jwt":"sa-token","role":"app"})",
       "Logged in with kubernetes as role=app, service_account_name=web; policies: default; lifetime: 1m"},
      {{"userpass", "username=alice", "password=p w\"\\"},
       "POST /v1/auth/userpass/login/alice",
       R"({"password":"p w\"\\"})",
       "Logged in with userpass as username=alice; policies: default, dev; lifetime: 768h"},
      {{"approle", "--path", "/ci-roles/", "role_id=r-2", "secret_id=s-2"},
       "POST /v1/auth/ci-roles/login",
       R"({"role_id":"r-2","secret_id":"s-2"})",
       "Logged in with approle at /ci-roles/; policies: none; lifetime: does not expire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    VaultServer server(loginServer());
    server.putSecret("secret/app", R"({"a":"1"})");
    server.putSecret("kv/app", R"({"b":"2"})");
    TempDir home;
    std::vector<std::string> args = {"login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = secrexAt(server, args, homeAt(home.path()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string tokenFile = home.path() + "/.vault-token";
    EXPECT_EQ(r.err, c.line + "; token stored in " + tokenFile + "\n");
    ASSERT_EQ(requestLines(server), Lines{c.request});
    RecordedRequest login = server.requests()[0];
    EXPECT_EQ(login.header("X-Vault-Token"), std::nullopt);
    EXPECT_EQ(login.header("X-Vault-Request"), "true");
    EXPECT_EQ(login.header("Content-Type"), "application/json");
    EXPECT_EQ(login.body, c.body);
    ASSERT_EQ(server.issuedTokens().size(), 1u);
    EXPECT_EQ(home.read(".vault-token"), server.issuedTokens()[0]);
    expectOwnersAlone(tokenFile);

    // Version 1 and version 2 mounts alike take the token the login left.
    RunResult v1 = secrexAt(server, {"read", "secret/app"}, homeAt(home.path()));
    EXPECT_EQ(v1.exitCode, 0) << v1.err;
    EXPECT_EQ(v1.out, "{\n\t\"a\": \"1\"\n}\n");
    RunResult v2 = secrexAt(server, {"read", "kv/app"}, homeAt(home.path()));
    EXPECT_EQ(v2.exitCode, 0) << v2.err;
    EXPECT_EQ(v2.out, "{\n\t\"b\": \"2\"\n}\n");
    for (const RecordedRequest& later : server.requests())
      if (later.path.rfind("/v1/auth/", 0) != 0) {
        EXPECT_EQ(later.header("X-Vault-Token"), server.issuedTokens()[0]);
      }
  }
}

TEST(Login, WithoutALoginTheServerRefusesTheRead) {
  // The loopback server really requires the issued token: the rows above show something.
  VaultServer server(loginServer());
  server.putSecret("secret/app", R"({"a":"1"})");
  TempDir home;
  RunResult r = secrexAt(server, {"read", "secret/app"}, homeAt(home.path()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(errorLine(r), "Error: 403 : [permission denied]");
}

TEST(Login, PrintWritesTheTokenToStandardOutputAndLeavesTheTokenFileAlone) {
  VaultServer server(loginServer());
  TempDir home;
  home.write(".vault-token", "s.old");
  RunResult r = secrexAt(server, {"login", "--print", "approle", "role_id=r-1", "secret_id=s-1"},
                         homeAt(home.path()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(server.issuedTokens().size(), 1u);
  EXPECT_EQ(r.out, server.issuedTokens()[0] + "\n");
  EXPECT_EQ(r.err, "Logged in with approle as role_name=build; policies: default, ci; lifetime: 1h\n");
  EXPECT_EQ(r.err.find(server.issuedTokens()[0]), std::string::npos);
  EXPECT_EQ(home.read(".vault-token"), "s.old");
}

TEST(Login, AnExistingTokenFileIsReplacedAndASetTokenIsPointedOut) {
  VaultServer server(loginServer());
  TempDir home;
  const std::string tokenFile = home.write(".vault-token", "s.old\n");
  chmod(tokenFile.c_str(), 0600);
  RunResult r = secrexAt(server, {"login", "jwt", "role=deploy", "jwt=eyJ.a.b"},
                         homeAt(home.path(), {{"VAULT_TOKEN", "s.env"}}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(home.read(".vault-token"), "hvs.jwt-1");
  expectOwnersAlone(tokenFile);
  EXPECT_EQ(r.err, "Warning: a token is set (VAULT_TOKEN or --token): runs that have it use it, not " + tokenFile +
                       "\nLogged in with jwt as role=deploy; policies: deploy; lifetime: 1h30m; token stored in " +
                       tokenFile + "\n");
  // The login itself sends no token, not even the one set.
  EXPECT_EQ(server.requests()[0].header("X-Vault-Token"), std::nullopt);
  // Nothing but the token file: no side file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// The token is a credential: whatever an older token file let others do, the one stored is its
// owner's alone (0600; on Windows an owner-only ACL, not the old file's), whether a new file takes
// its place, it is written in place (it has another hard link, which a new file would split it
// from), or it is reached through a link.
TEST(Login, TheStoredTokenFileIsTheOwnersAloneWhateverTheOldOneAllowed) {
  struct Case {
    std::string name;
    mode_t oldMode;
    bool hardLinked;
    bool symbolicLink;
    // A file without the owner's write bit is a read-only file on Windows, which is not replaced;
    // a symbolic link is a Unix one, which Windows programs do not follow.
    bool posixOnly;
  };
  const Case cases[] = {
      {"readable by all", 0644, false, false, false},
      {"writable by all", 0666, false, false, false},
      {"readable by the group, owner read-only", 0440, false, false, true},
      {"executable", 0755, false, false, false},
      {"with another hard link", 0644, true, false, false},
      {"reached through a symbolic link", 0644, false, true, true},
  };
  for (const Case& c : cases) {
    if (c.posixOnly && testsupport::testingWindowsBuild()) continue;
    SCOPED_TRACE(c.name);
    VaultServer server(loginServer());
    TempDir home;
    std::string tokenFile = home.write(c.symbolicLink ? "elsewhere/token" : ".vault-token", "s.old\n");
    ASSERT_EQ(chmod(tokenFile.c_str(), c.oldMode), 0);
    if (c.hardLinked) {
      ASSERT_EQ(link(tokenFile.c_str(), (home.path() + "/other-name").c_str()), 0);
    }
    if (c.symbolicLink) {
      ASSERT_EQ(symlink("elsewhere/token", (home.path() + "/.vault-token").c_str()), 0);
    }
    RunResult r = secrexAt(server, {"login", "jwt", "role=deploy", "jwt=eyJ.a.b"}, homeAt(home.path()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(home.read(".vault-token"), "hvs.jwt-1");
    expectOwnersAlone(tokenFile);
    if (c.hardLinked) {
      EXPECT_EQ(home.read("other-name"), "hvs.jwt-1");
    }
    if (c.symbolicLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(home.path() + "/.vault-token"));
    }
  }
}

TEST(Login, ValuesComeFromFilesAndStandardInputWithTrailingBlanksRemoved) {
  VaultServer server(loginServer());
  TempDir files;
  std::string secretId = files.write("secret-id", "s-1\r\n \n");
  std::string jwt = files.write("jwt", "eyJ.a.b\n");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> stdinText;
    std::string body;
  };
  const Case cases[] = {
      {{"approle", "role_id=r-1", "secret_id=@" + secretId}, std::nullopt, R"({"role_id":"r-1","secret_id":"s-1"})"},
      {{"approle", "secret_id=-", "role_id=r-1"}, "s-1\n", R"({"role_id":"r-1","secret_id":"s-1"})"},
      {{"jwt", "role=deploy", "jwt=@" + jwt}, std::nullopt, R"({"jwt":"eyJ.a.b","role":"deploy"})"},
      // Only the first "=" separates: the rest is the value, an "@" inside it included.
      {{"jwt", "role=deploy", "jwt=-"}, "eyJ.a.b \t\n", R"({"jwt":"eyJ.a.b","role":"deploy"})"},
      // The password of userpass, when not given, is all of standard input that is no terminal.
      {{"userpass", "username=alice"}, "p w\"\\\n", R"({"password":"p w\"\\"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    server.clearRequests();
    std::vector<std::string> args = {"login", "--print"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = secrexAt(server, args, {}, "", c.stdinText);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, c.body);
  }
}

TEST(Login, FieldsThatAreMissingMalformedOrUnreadableFailBeforeAnyRequest) {
  VaultServer server(loginServer());
  TempDir files;
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> stdinText;
    std::string error;
  };
  const Case cases[] = {
      {{"approle", "role_id=r-1"}, std::nullopt, "Error: approle login needs secret_id=VALUE"},
      {{"jwt", "jwt=x"}, std::nullopt, "Error: jwt login needs role=VALUE"},
      {{"jwt", "role=x"}, std::nullopt, "Error: jwt login needs jwt=VALUE"},
      {{"userpass", "password=x"}, std::nullopt, "Error: userpass login needs username=VALUE"},
      {{"ldap"}, std::nullopt, "Error: ldap login needs username=VALUE"},
      {{"approle", "role_id"}, std::nullopt, "Error: expected FIELD=VALUE, FIELD=@FILE or FIELD=-, got \"role_id\""},
      {{"approle", "=x"}, std::nullopt, "Error: expected FIELD=VALUE, FIELD=@FILE or FIELD=-, got \"=x\""},
      {{"approle", "role_id=a", "role_id=b"}, std::nullopt, "Error: field \"role_id\" is given twice"},
      {{"approle", "role_id=-", "secret_id=-"}, "x", "Error: standard input can give only one field: \"role_id\" and \"secret_id\" both ask for it"},
      {{"userpass", "username=alice", "token=-"}, "x", "Error: standard input can give only one field: \"token\" and \"password\" both ask for it"},
      {{"approle", "role_id=@" + files.path() + "/none", "secret_id=x"}, std::nullopt,
       "Error: open " + files.path() + "/none: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = {"login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = secrexAt(server, args, {}, "", c.stdinText);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorLine(r), c.error);
  }
  EXPECT_EQ(requestLines(server), Lines{});
}

TEST(Login, ARefusedLoginShowsTheServersErrorsEscapedAndStoresNothing) {
  VaultServer server(loginServer());
  server.script("POST", "/v1/auth/jwt/login",
                ScriptedReply{400, {{"Content-Type", "application/json"}}, "{\"errors\":[\"bad role\\u001b]0;owned\\u0007\"]}"});
  TempDir home;
  home.write(".vault-token", "s.old");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"approle", "role_id=r-1", "secret_id=wrong"}, "Error: 400 : [invalid credentials]"},
      {{"userpass", "username=bob", "password=x"}, "Error: 400 : [invalid credentials]"},
      {{"jwt", "role=deploy", "jwt=x"}, "Error: 400 : [bad role\\x1b]0;owned\\a]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = {"login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = secrexAt(server, args, homeAt(home.path()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorLine(r), c.error);
  }
  EXPECT_EQ(server.issuedTokens(), Lines{});
  EXPECT_EQ(home.read(".vault-token"), "s.old");
}

// Runs secrex on a new pseudo-terminal, types `typed` once the prompt shows, and returns what the
// terminal showed and the exit status.
std::pair<std::string, int> runOnTerminal(const VaultServer& server, const std::vector<std::string>& args,
                                          const std::string& typed) {
  std::vector<std::string> argv = {"secrex"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::string binary = testsupport::secrexBinary();
  std::string addr = "VAULT_ADDR=" + server.url();
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    char* env[] = {addr.data(), nullptr};
    execve(binary.c_str(), pointers.data(), env);
    _exit(127);
  }
  std::string shown;
  bool typedIt = false;
  char buffer[512];
  for (;;) {
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has closed the terminal
    shown.append(buffer, static_cast<std::size_t>(got));
    if (!typedIt && shown.find("Password (will be hidden): ") != std::string::npos) {
      typedIt = true;
      (void)!write(terminal, typed.data(), typed.size());
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST(Login, APasswordTypedAtTheTerminalIsNotEchoed) {
  SKIP_FOR_WINDOWS_BUILD("a pseudo-terminal is no Windows console");
  VaultServer server(loginServer());
  auto [shown, status] = runOnTerminal(server, {"login", "--print", "userpass", "username=alice"}, "p w\"\\\n");
  EXPECT_EQ(status, 0) << shown;
  ASSERT_EQ(server.requests().size(), 1u) << shown;
  EXPECT_EQ(server.requests()[0].body, R"({"password":"p w\"\\"})");
  EXPECT_EQ(shown.find("p w"), std::string::npos) << shown;
  EXPECT_THAT(shown, testing::StartsWith("Password (will be hidden): \r\n"));
  EXPECT_THAT(shown, testing::HasSubstr("hvs.userpass-1\r\n"));
  EXPECT_THAT(shown, testing::HasSubstr("Logged in with userpass as username=alice"));
}

TEST(Login, KubernetesTakesTheServiceAccountTokenWhenNoJwtIsGiven) {
  SKIP_FOR_WINDOWS_BUILD("the service account token is a Linux path");
  VaultServer server(loginServer());
  RunResult missing = secrexAt(server, {"login", "kubernetes", "role=app"});
  if (!std::filesystem::exists("/var/run/secrets/kubernetes.io/serviceaccount/token")) {
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(errorLine(missing),
              "Error: kubernetes login needs jwt=VALUE, and the service account token cannot be read: open "
              "/var/run/secrets/kubernetes.io/serviceaccount/token: no such file or directory");
    EXPECT_EQ(requestLines(server), Lines{});
  }
  // The file itself, in a mount namespace of the run's own (where the system lets tests make one).
  testsupport::RunOptions probe;
  probe.program = "unshare";
  probe.args = {"-m", "true"};
  bool namespaces = false;
  try {
    namespaces = testsupport::run(probe).exitCode == 0;
  } catch (const std::exception&) {
  }
  if (!namespaces) GTEST_SKIP() << "no mount namespace for the service account token file";
  testsupport::RunOptions options;
  options.program = "unshare";
  options.args = {"-m", "sh", "-c",
                  "mount -t tmpfs none /run && d=/var/run/secrets/kubernetes.io/serviceaccount && mkdir -p $d && "
                  "printf 'sa-token\\n' > $d/token && exec \"$0\" login --print kubernetes role=app",
                  testsupport::secrexBinary()};
  options.env = {{"VAULT_ADDR", server.url()}};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hvs.kubernetes-1\n");
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests().back().body, R"({"jwt":"sa-token","role":"app"})");
}

TEST(Login, IsHiddenWithHelpOfItsOwn) {
  RunResult listing = testsupport::secrex({"--help"});
  EXPECT_EQ(listing.out.find("login"), std::string::npos);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"login", "--help"}, {"help", "login"}}) {
    RunResult r = testsupport::secrex(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::HasSubstr("secrex login <method> [field=value...] [flags]"));
    EXPECT_THAT(r.out, testing::HasSubstr("--path string"));
    EXPECT_THAT(r.out, testing::HasSubstr("--print"));
  }
  RunResult none = testsupport::secrex({"login"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_THAT(errorLine(none), testing::StartsWith("Error: requires at least 1 arg"));
}

}  // namespace
}  // namespace e2e
