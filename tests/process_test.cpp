// End-to-end tests of what a running secrex gives away about itself: it holds the token, and
// then the secrets it read, so neither a crash nor another process of the same user may get at
// its memory.
#include <unistd.h>

#include "e2e.h"
#include "support/raw_server.h"

namespace e2e {
namespace {

TEST(Process, LeavesNoCoreFileAndCannotBeReadByTheUsersOtherProcesses) {
  SKIP_FOR_WINDOWS_BUILD("core files and /proc belong to Linux");
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program and its neighbour as another user";
  testsupport::MuteServer silent(false);
  // The program waits on a server that never answers, started as an unprivileged user with core
  // files allowed; a second process of that same user then tries to read its environment, where
  // VAULT_TOKEN stands. `sleep` started the same way is the control: its environment is readable.
  const std::string script = R"sh(
as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
ulimit -c unlimited
look() {
  for _ in $(seq 200); do
    [ "$(cat /proc/$1/comm)" = "$2" ] && grep -q "^Max core file size *$3 " /proc/$1/limits && break
    sleep 0.02
  done
  grep '^Max core file size' /proc/$1/limits | tr -s ' ' | cut -d' ' -f5
  if $as_nobody cat /proc/$1/environ >/dev/null 2>&1; then echo readable; else echo unreadable; fi
  kill $1
}
$as_nobody env VAULT_TOKEN=s.secret sleep 30 & look $! sleep unlimited
$as_nobody env VAULT_TOKEN=s.secret "$SECREX" read secret/app & look $! secrex 0
)sh";
  testsupport::RunOptions options;
  options.program = "bash";
  options.args = {"-c", script};
  options.env = {{"SECREX", testsupport::secrexBinary()},
                 {"VAULT_ADDR", silent.url()},
                 {"SECREX_TEST_STALL_SECONDS", "20"}};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.out, "unlimited\nreadable\n0\nunreadable\n") << r.err;
}

}  // namespace
}  // namespace e2e
