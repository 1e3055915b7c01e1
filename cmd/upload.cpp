// The upload command: stores a whole local file in a secret, as the base64 text of its bytes
// under the one key "file", so that any bytes survive the secret's JSON form. The secret replaces
// whatever the path held before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/oserror.h"
#include "cmd/commands.h"
#include "vault/base64.h"
#include "vault/buffer.h"
#include "vault/http.h"

namespace cmd {
namespace {

cli::Error fileError(const char* operation, const std::string& name) {
  return cli::pathError(operation, name, errno);
}

// The file's bytes, in a buffer with room for their base64 text too, so that the text can take
// their place. A regular file is read straight into a buffer of its size (one more byte lets the
// end show without growing it); pipes and devices grow the buffer as they go.
cli::Result readWholeFile(const std::string& name, std::string& bytes) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fileError("open", name);
  struct stat info {};
  size_t expected = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
  size_t firstRead = std::max<size_t>(expected + 1, 64 * 1024);
  // Room for the base64 text and for the request body around it (see PostSecret).
  vault::reserveLarge(bytes, vault::base64Length(firstRead) + 64);
  bytes.resize(firstRead);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cli::Error failed = fileError("read", name);
      close(fd);
      return failed;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(used);
  return std::nullopt;
}

cli::Result runUpload(cli::Command&, const std::vector<std::string>& args) {
  std::string bytes;
  if (cli::Result failed = readWholeFile(args[1], bytes)) return failed;
  // The text is written over the bytes: a file of tens of MiB is not held twice before the
  // request body is even built.
  vault::SecretData secret;
  secret.emplace("file", vault::JsonValue(vault::encodeBase64InPlace(std::move(bytes))));
  if (std::optional<vault::Failure> failure = vault::ReplaceSecret(args[0], std::move(secret)))
    return cli::Error{failure->text()};
  return std::nullopt;
}

}  // namespace

void addUploadCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "upload <path> <file>";
  cmd->shortText = "upload Short";
  cmd->longText = "upload Long";
  cmd->args = cli::exactArgs(2);
  cmd->run = runUpload;
  root.add(std::move(cmd));
}

}  // namespace cmd
