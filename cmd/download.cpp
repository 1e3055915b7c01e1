// The download command: writes the file kept in a secret by upload back to disk. The whole value is
// decoded before the file is opened, so a value that is not base64 leaves the file untouched.
#include "cmd/commands.h"
#include "platform/file.h"
#include "vault/base64.h"
#include "vault/http.h"

namespace cmd {
namespace {

// A new file is made readable by its owner only, as it usually holds a key or a certificate; an
// existing one keeps the permission bits, owner, group and ACLs it had.
constexpr mode_t kNewFileMode = 0600;

cli::Result runDownload(cli::Command&, const std::vector<std::string>& args) {
  const std::string& path = args[0];
  vault::GetResult current = vault::GetSecret(path);
  if (!current.secret) return errorOf(*current.failure);
  auto entry = current.secret->find("file");
  std::string* text = entry == current.secret->end() ? nullptr : entry->second.string();
  if (!text) return cli::Error{"secret " + path + " has no string file entry"};

  // Moved in, so that the bytes take the text's place instead of a second buffer.
  vault::Base64Decoded decoded = vault::decodeBase64(std::move(*text));
  if (decoded.error) return cli::Error{decoded.error->text()};
  // Written aside and renamed over the file: a full disk or a kill half-way leaves the user's
  // file as it was, not cut short. Where the new file could not be the same file (hard links, an
  // owner or ACLs this process may not give, a directory that takes no new file), the old one is
  // written in place instead, as editors do.
  if (platform::FileResult failure = platform::writeFileReplacing(args[1], decoded.bytes, kNewFileMode))
    return cli::Error{failure->message()};
  return std::nullopt;
}

}  // namespace

CommandRecord downloadCommand() {
  return {"download <path> <file>", "download Short", "download Long", cli::exactArgs(2), runDownload};
}

}  // namespace cmd
