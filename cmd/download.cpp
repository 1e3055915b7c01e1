// The download command: writes the file kept in a secret by upload back to disk. The whole value is
// decoded before the file is opened, so a value that is not base64 leaves the file untouched.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/oserror.h"
#include "cmd/commands.h"
#include "vault/base64.h"
#include "vault/http.h"

namespace cmd {
namespace {

cli::Error fileError(const char* operation, const std::string& name) {
  return cli::pathError(operation, name, errno);
}

// A new file is made readable by its owner only, as it usually holds a key or a certificate; an
// existing one is truncated and keeps the permission bits it has.
cli::Result writeWholeFile(const std::string& name, const std::string& bytes) {
  int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fileError("open", name);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cli::Error failed = fileError("write", name);
      close(fd);
      return failed;
    }
    written += static_cast<size_t>(n);
  }
  // A full disk or a network file system may only say so when the file is closed.
  if (close(fd) != 0) return fileError("close", name);
  return std::nullopt;
}

cli::Result runDownload(cli::Command&, const std::vector<std::string>& args) {
  const std::string& path = args[0];
  vault::GetResult current = vault::GetSecret(path);
  if (!current.secret) return cli::Error{current.failure->text()};
  auto entry = current.secret->find("file");
  std::string* text = entry == current.secret->end() ? nullptr : entry->second.string();
  if (!text) return cli::Error{"secret " + path + " has no string file entry"};

  // Moved in, so that the bytes take the text's place instead of a second buffer.
  vault::Base64Decoded decoded = vault::decodeBase64(std::move(*text));
  if (decoded.error) return cli::Error{decoded.error->text()};
  return writeWholeFile(args[1], decoded.bytes);
}

}  // namespace

void addDownloadCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "download <path> <file>";
  cmd->shortText = "download Short";
  cmd->longText = "download Long";
  cmd->args = cli::exactArgs(2);
  cmd->run = runDownload;
  root.add(std::move(cmd));
}

}  // namespace cmd
