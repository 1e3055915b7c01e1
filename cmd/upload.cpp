// The upload command: stores a whole local file in a secret, as the base64 text of its bytes
// under the one key "file", so that any bytes survive the secret's JSON form. The secret replaces
// whatever the path held before.
#include <cerrno>

#include "cmd/commands.h"
#include "platform/file.h"
#include "vault/base64.h"
#include "vault/http.h"
#include "vault/large_body.h"

namespace cmd {
namespace {

// The file's bytes are read into a buffer with room for their base64 text too, so that the text
// can take their place.
void reserveForText(std::string& bytes, std::size_t firstRead) {
  // Room for the base64 text and for the request body around it (see vault::bodyCapacityFor).
  vault::reserveLarge(bytes, vault::bodyCapacityFor(vault::base64Length(firstRead)));
}

// The most a file may hold. Its base64 text and the request around it take a third more, and a
// file without end (/dev/zero) or a sparse one of many GiB would otherwise take all memory
// before anything is sent.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

cli::Result runUpload(cli::Command&, const std::vector<std::string>& args) {
  std::string bytes;
  if (platform::FileResult failure = platform::readWholeFile(args[1], bytes, reserveForText, kMaxFileSize)) {
    cli::Error error{failure->message()};
    if (failure->errnum == EFBIG) error.message += ", the most upload stores in a secret";
    return error;
  }
  // The text is written over the bytes: a file of tens of MiB is not held twice before the
  // request body is even built.
  vault::SecretData secret;
  secret.emplace("file", vault::JsonValue(vault::encodeBase64InPlace(std::move(bytes))));
  return failed(vault::ReplaceSecret(args[0], std::move(secret)));
}

}  // namespace

CommandRecord uploadCommand() {
  return {"upload <path> <file>", "upload Short", "upload Long", cli::exactArgs(2), runUpload};
}

}  // namespace cmd
