#include "cmd/secret_lines.h"

#include <optional>

#include "cli/quote.h"

namespace cmd {

std::string shellLine(const std::string& key, const vault::JsonValue& value) {
  const std::string* text = value.string();
  return shell::formLine(shell::ShellForm::bash, key, text ? *text : vault::writeJsonCompact(value)).text;
}

void writeShellLines(const vault::SecretText& secret, cli::Output& out, cli::Output& err,
                     shell::ShellForm form) {
  std::string lines;
  // Writes out what has been made once it is a part's worth; false when that fails.
  const std::function<bool()> written = [&] {
    if (lines.size() < vault::kTextPartSize) return true;
    out << lines;
    lines.clear();
    return out.flush();
  };
  vault::JsonMember member;
  std::optional<std::string> json;  // the compact JSON text of a value that is not a string
  // The pieces of the member's value; a value that is not a string is the one piece `json`.
  const shell::ValuePieces pieces = [&](const std::function<bool(std::string_view)>& take) {
    if (json) return take(*json);
    std::string_view piece;
    for (vault::JsonStringPieces each(member); each.next(piece);)
      if (!take(piece)) return false;
    return true;
  };
  for (vault::SecretText::Walk walk(secret); walk.next(member);) {
    const char* refusal = shell::skipReason(form, member.key);
    if (!refusal) {
      json.reset();
      if (!member.isString()) json = vault::writeJsonCompact(member.value());
      shell::AppendedLine line = shell::appendLine(form, member.key, pieces, lines, written);
      if (line.stopped) return;
      refusal = line.refusal;
    }
    if (refusal) {
      err << "Warning: skipping key " << cli::quote(member.key) << ": " << refusal << "\n";
      continue;
    }
    if (!written()) return;
  }
  out << lines;
}

}  // namespace cmd
