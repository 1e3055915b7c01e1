// Runs a program as a user would for the end-to-end tests: a clean environment, a working
// directory, standard input fed from memory, standard output and error captured in full.
//
// Standard input is written while both outputs are read, in one poll() loop, so a program that
// writes a lot before reading all its input (or the other way round) cannot deadlock against us.
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef SECREX_BINARY
#define SECREX_BINARY "secrex"
#endif

namespace testsupport {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The tests run with a home of their own, made when the test program starts and removed when it
// ends: nothing in the user's home (a token file, the mounts remembered between runs) reaches the
// program under test, and the tests leave nothing there. In it, .cache/secrex is a file, so no run
// remembers mounts for the next one and each test sees every request of every run; a test of
// that cache names a cache folder of its own (XDG_CACHE_HOME).
struct OwnHome {
  std::string path;
  OwnHome() {
    char pattern[] = "/tmp/secrex-test-home-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path = pattern;
    std::filesystem::create_directories(path + "/.cache");
    std::ofstream(path + "/.cache/secrex") << "no mounts are remembered in the tests' home\n";
    ::setenv("HOME", path.c_str(), 1);
  }
  ~OwnHome() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};
const OwnHome ownHome;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

std::map<std::string, std::string> childEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (const char* name : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  return env;
}

std::string findProgram(const std::string& program, const std::map<std::string, std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  auto path = env.find("PATH");
  std::stringstream dirs(path == env.end() ? "/usr/bin:/bin" : path->second);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// Sets SIGPIPE aside in this thread while we write to the child's input: a child that exits
// without reading it all gives EPIPE, not a dead test process.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
  }
  ~SigpipeBlocked() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    timespec zero{};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

}  // namespace

RunResult run(const RunOptions& options) {
  std::map<std::string, std::string> env = childEnvironment(options);
  std::string program = findProgram(options.program.empty() ? secrexBinary() : options.program, env);

  std::unique_ptr<TempDir> scratch;
  std::string cwd = options.cwd;
  if (cwd.empty()) {
    scratch = std::make_unique<TempDir>();
    cwd = scratch->path();
  }

  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> argStrings{std::filesystem::path(program).filename().string()};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in, out, err, execError;
  int devNull = -1;
  if (!options.stdinText) {
    devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) fail("open /dev/null");
  }

  SigpipeBlocked sigpipeBlocked;
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Own process group, so a timeout kills whatever the program started too.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultAction, nullptr);  // the test process ignores it; users' shells do not
    int stdinFd = options.stdinText ? in.read : devNull;
    if (dup2(stdinFd, 0) < 0 || dup2(out.write, 1) < 0 || dup2(err.write, 2) < 0 || chdir(cwd.c_str()) != 0) {
      int e = errno;
      (void)!::write(execError.write, &e, sizeof e);
      _exit(127);
    }
    execve(program.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!::write(execError.write, &e, sizeof e);
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does, so a kill at the deadline cannot miss the group
  if (devNull >= 0) close(devNull);
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  execError.closeWrite();

  int childErrno = 0;
  ssize_t got;
  while ((got = ::read(execError.read, &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    waitpid(pid, nullptr, 0);
    errno = childErrno;
    fail("cannot run " + program + " in " + cwd);
  }

  const std::string& input = options.stdinText ? *options.stdinText : std::string();
  size_t written = 0;
  if (options.stdinText) {
    fcntl(in.write, F_SETFL, fcntl(in.write, F_GETFL) | O_NONBLOCK);
    if (input.empty()) in.closeWrite();
  } else {
    in.closeWrite();
  }

  RunResult result;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  // After a kill, output still held open by something outside the process group is not waited for long.
  auto giveUp = Clock::time_point::max();
  char buffer[65536];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3];
    int count = 0;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    watch(out.read, POLLIN);
    watch(err.read, POLLIN);
    watch(in.write, POLLOUT);

    auto now = Clock::now();
    if (!result.timedOut && now >= deadline) {
      kill(-pid, SIGKILL);
      result.timedOut = true;
      giveUp = now + std::chrono::seconds(2);
      in.closeWrite();
      continue;
    }
    if (now >= giveUp) break;
    auto until = result.timedOut ? giveUp : deadline;
    auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    int ready = poll(fds, count, static_cast<int>(std::min<long long>(waitMs, 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write) {
        ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in.closeWrite();
        continue;
      }
      std::string& sink = fds[i].fd == out.read ? result.out : result.err;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        (fds[i].fd == out.read ? out : err).closeRead();
      }
    }
  }
  in.closeWrite();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  if (result.timedOut) {
    result.err +=
        "\n[run: " + program + " killed after " + std::to_string(options.timeoutSeconds) + " seconds]\n";
  }
  return result;
}

RunResult secrex(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env,
                 std::string cwd) {
  RunOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.cwd = std::move(cwd);
  return run(options);
}

std::string secrexBinary() {
  // Another build of the same sources (the one that loads the system's libcurl, say) can be put
  // through the same tests.
  const char* other = std::getenv("SECREX_TEST_BINARY");
  return other && *other ? other : SECREX_BINARY;
}

bool testingWindowsBuild() {
  const char* platform = std::getenv("SECREX_TEST_PLATFORM");
  return platform && std::string_view(platform) == "windows";
}

TempDir::TempDir() {
  char pattern[] = "/tmp/secrex-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::filesystem::path full = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream file(full, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string TempDir::read(const std::string& name) const {
  std::filesystem::path full = std::filesystem::path(path_) / name;
  std::ifstream file(full, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + full.string());
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace testsupport
