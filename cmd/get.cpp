// The get command: writes one value of a secret by itself, for a file or a shell variable
// (`TOKEN="$(secrex get secret/app token)"`), where read would need jq or eval. A string is
// written as its bytes, exactly as stored: no quotes, no escapes; any other value in the JSON
// form read shows it in. No line break is added, so that a file gets the value and nothing else,
// except on a terminal, where the prompt would otherwise start on the value's line.
#include "cli/quote.h"
#include "cmd/commands.h"
#include "vault/http.h"

namespace cmd {
namespace {

// The member `key` of the secret, found by walking it in key order.
bool findMember(const vault::SecretText& secret, const std::string& key, vault::JsonMember& member) {
  for (vault::SecretText::Walk walk(secret); walk.next(member);) {
    if (member.key == key) return true;
    if (member.key > key) break;
  }
  return false;
}

// A string goes out a piece at a time, so that a value of hundreds of MiB is not held twice.
void writeValue(const vault::JsonMember& member, cli::Output& out) {
  if (!member.isString()) {
    out << vault::writeJson(member.value());
    return;
  }
  std::size_t buffered = 0;
  std::string_view piece;
  for (vault::JsonStringPieces pieces(member); pieces.next(piece);) {
    out << piece;
    buffered += piece.size();
    if (buffered >= vault::kTextPartSize) {
      buffered = 0;
      if (!out.flush()) return;  // the final flush reports why
    }
  }
}

cli::Result runGet(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& path = args[0];
  const std::string& key = args[1];
  vault::GetTextResult result = vault::GetSecretText(path);
  if (!result.secret) return errorOf(*result.failure);
  vault::JsonMember member;
  if (!findMember(*result.secret, key, member))
    return cli::Error{"key " + cli::quote(key) + " was not found in " + path};
  writeValue(member, cmd.out());
  if (cmd.out().isTerminal()) cmd.out() << '\n';
  return cli::flushOutput(cmd);
}

}  // namespace

CommandRecord getCommand() {
  return {.use = "get <path> <key>",
          .shortText = "Write one value of a secret as it is stored",
          .longText =
              "Write one value of a secret as it is stored: a string as its bytes, without quotes, "
              "escapes or a line break (a line break only on a terminal); any other value as JSON.",
          .args = cli::exactArgs(2),
          .run = runGet,
          .hidden = true,
          .unlisted = true};
}

}  // namespace cmd
