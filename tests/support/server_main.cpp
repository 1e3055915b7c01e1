// secrex-test-server: the loopback key/value server as a program, for the README demo and the
// benchmarks.
//
//   secrex-test-server [--port N] [--token T] [--secret PATH=JSON]... [--secrets-file F]...
//                      [--tls-dir DIR] [--versioned-mount M]... [--port-file F]
//                      [--until-stdin-eof] [--forget-requests] [--request-log F]
//
// Each --versioned-mount ("secret/") serves the paths below it as the versioned key/value engine
// does; a --secret under it is stored as the first version of that secret. --secrets-file reads
// one PATH=JSON per line (empty lines skipped), for more secrets than a command line holds (the
// benchmark of listing stores 10,000).
//
// Prints "listening on URL" once it accepts connections, then serves until SIGTERM or SIGINT
// (or, with --until-stdin-eof, until its standard input is closed), and exits 0.
//
// The server keeps a copy of every request it receives, bodies included, for the tests to look
// at. Nothing here ever looks, so with --forget-requests the copies are dropped ten times a
// second: the benchmarks send gigabytes of request bodies, which would otherwise all stay in memory.
// With --request-log the method and target of every request ("GET /v1/secret/app") are appended to
// F, one line each, a tenth of a second at most after the request came: the benchmarks count the
// requests a command sends. The log is written from the copies, so it cannot go with
// --forget-requests.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/vault_server.h"

namespace {

int usage(const std::string& problem, std::ostream& out = std::cerr) {
  out << "secrex-test-server: " << problem << "\n"
      << "usage: secrex-test-server [--port N] [--token T] [--secret PATH=JSON]... [--secrets-file F]...\n"
      << "                          [--tls-dir DIR] [--versioned-mount M]... [--port-file F]\n"
      << "                          [--until-stdin-eof] [--forget-requests] [--request-log F]\n"
      << "--secrets-file F reads one PATH=JSON per line, as --secret takes it.\n";
  return 2;
}

void writePortFile(const std::string& file, int port) {
  // Written aside and renamed, so a script polling for the file never reads half of it.
  std::string partial = file + ".partial";
  {
    std::ofstream out(partial);
    out << port << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + partial);
  }
  std::filesystem::rename(partial, file);
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::ServerOptions options;
  std::vector<std::pair<std::string, std::string>> secrets;
  std::string tlsDir, portFile, requestLog;
  bool untilStdinEof = false, forgetRequests = false;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--until-stdin-eof") {
      untilStdinEof = true;
    } else if (arg == "--forget-requests") {
      forgetRequests = true;
    } else if (arg == "--help" || arg == "-h") {
      usage("a loopback key/value server for demos and benchmarks", std::cout);
      return 0;
    } else if (arg != "--port" && arg != "--token" && arg != "--secret" && arg != "--secrets-file" &&
               arg != "--tls-dir" && arg != "--versioned-mount" && arg != "--port-file" &&
               arg != "--request-log") {
      return usage("unknown option " + arg);
    } else if (!(v = value())) {
      return usage(arg + " needs a value");
    } else if (arg == "--port") {
      try {
        options.port = std::stoi(*v);
      } catch (const std::exception&) {
        return usage("--port needs a number, not " + *v);
      }
    } else if (arg == "--token") {
      options.requiredToken = *v;
    } else if (arg == "--secret") {
      auto eq = v->find('=');
      if (eq == std::string::npos || eq == 0) return usage("--secret needs PATH=JSON, not " + *v);
      secrets.emplace_back(v->substr(0, eq), v->substr(eq + 1));
    } else if (arg == "--secrets-file") {
      std::ifstream in(*v);
      if (!in) return usage("cannot read " + *v);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
          return usage(*v + ":" + std::to_string(number) + ": needs PATH=JSON, not " + line);
        secrets.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      }
    } else if (arg == "--tls-dir") {
      tlsDir = *v;
    } else if (arg == "--versioned-mount") {
      if (v->empty() || v->front() == '/')
        return usage("--versioned-mount needs a mount such as secret/, not " + *v);
      options.versionedMounts.push_back(*v);
    } else if (arg == "--port-file") {
      portFile = *v;
    } else if (arg == "--request-log") {
      requestLog = *v;
    }
  }
  if (forgetRequests && !requestLog.empty()) return usage("--request-log cannot go with --forget-requests");

  // Blocked before the server's threads start, so they inherit the mask and the signals wait for us.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::perror("secrex-test-server: signalfd");
    return 1;
  }

  try {
    if (!tlsDir.empty()) {
      testsupport::TestCa ca = testsupport::makeTestCa(tlsDir);
      options.tls = true;
      options.certFile = ca.certFile;
      options.keyFile = ca.keyFile;
    }
    testsupport::VaultServer server(options);
    for (const auto& [path, json] : secrets) server.putSecret(path, json);
    if (!portFile.empty()) writePortFile(portFile, server.port());
    std::cout << "listening on " << server.url() << std::endl;

    std::ofstream log;
    if (!requestLog.empty()) {
      log.open(requestLog, std::ios::app);
      if (!log) throw std::runtime_error("cannot write " + requestLog);
    }
    size_t logged = 0;  // requests already in the log
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
      int ready = poll(fds, untilStdinEof ? 2 : 1, forgetRequests || log.is_open() ? 100 : -1);
      if (forgetRequests) server.clearRequests();
      if (log.is_open()) {
        std::vector<testsupport::RecordedRequest> requests = server.requests();
        for (; logged < requests.size(); ++logged)
          log << requests[logged].method << " " << requests[logged].target << "\n";
        if (!log.flush()) throw std::runtime_error("cannot write " + requestLog);
      }
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      }
      if (fds[0].revents) break;
      if (fds[1].revents) {
        char buffer[4096];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "secrex-test-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
