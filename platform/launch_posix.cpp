#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/launch.h"
#include "platform/oserror.h"

namespace platform {
namespace {

// PATH as the program's own environment gives it; the C library's default when it has none.
std::string searchPath(const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const auto& [name, value] : environment)
    if (name == "PATH") return value;
  return "/bin:/usr/bin";
}

}  // namespace

LaunchFailure runInPlace(const std::vector<std::string>& command,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
  if (command.empty() || command[0].empty()) return {true, reasonFor(ENOENT)};
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  // prepareProcess() ignores SIGXFSZ for this program's own writes; an ignored signal stays
  // ignored across execve, and the program is owed the default.
  signal(SIGXFSZ, SIG_DFL);

  const std::string& file = command[0];
  if (file.find('/') != std::string::npos) {
    execve(file.c_str(), argv.data(), envp.data());
    return {errno == ENOENT || errno == ENOTDIR, reasonFor(errno)};
  }
  // The search of execvp, over the PATH the program is given rather than this process's, and
  // without its fallback of running a file that is no program with /bin/sh: no shell is involved.
  // A folder that does not hold the file, or is no folder, is passed over; a file found but not
  // permitted is remembered, in case no later folder has one that is; any other failure ends the
  // search, as it does in execvp.
  const std::string path = searchPath(environment);
  bool denied = false;
  for (std::size_t start = 0;;) {
    std::size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + file;
    execve(candidate.c_str(), argv.data(), envp.data());
    int cause = errno;
    if (cause == EACCES) {
      denied = true;
    } else if (cause != ENOENT && cause != ENOTDIR) {
      return {false, reasonFor(cause)};
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (denied) return {false, reasonFor(EACCES)};
  return {true, reasonFor(ENOENT)};
}

}  // namespace platform
