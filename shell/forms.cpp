// Choosing a form by its name, and making a key's line in it from the whole value or from its
// pieces: the forms' own rules are in their files.
#include <utility>
#include <variant>

#include "shell/forms_parts.h"

namespace shell {

using namespace parts;

namespace {

// One line of bash, posix, fish or powershell, made while the value's pieces are given.
using StreamedLine = std::variant<BashLine, PosixLine, FishLine, PowerShellLine>;

// Begins the line of `key` in `form` (one of the streamed forms). `joined`: a PowerShell value
// that needsJoin.
StreamedLine beginLine(ShellForm form, std::string& out, std::string_view key, bool joined) {
  switch (form) {
    case ShellForm::posix:
      return StreamedLine(std::in_place_type<PosixLine>, out, key);
    case ShellForm::fish:
      return StreamedLine(std::in_place_type<FishLine>, out, key);
    case ShellForm::powershell:
      return StreamedLine(std::in_place_type<PowerShellLine>, out, key, joined);
    default:
      return StreamedLine(std::in_place_type<BashLine>, out, key);
  }
}

void add(StreamedLine& line, std::string_view piece) {
  std::visit([piece](auto& made) { made.add(piece); }, line);
}

void end(StreamedLine& line) {
  std::visit([](auto& made) { made.end(); }, line);
}

}  // namespace

std::optional<ShellForm> shellFormNamed(std::string_view name) {
  if (name.empty()) return ShellForm::bash;
  static constexpr std::pair<std::string_view, ShellForm> kForms[] = {
      {"bash", ShellForm::bash},     {"posix", ShellForm::posix},           {"fish", ShellForm::fish},
      {"dotenv", ShellForm::dotenv}, {"powershell", ShellForm::powershell}, {"cmd", ShellForm::cmd}};
  for (const auto& [formName, form] : kForms)
    if (isName(name, formName, true)) return form;
  return std::nullopt;
}

FormLine formLine(ShellForm form, std::string_view key, std::string_view value) {
  switch (form) {
    case ShellForm::dotenv:
      return dotEnvLine(key, value);
    case ShellForm::cmd:
      return cmdLine(key, value);
    default:
      break;
  }
  // bash writes a NUL byte as \x00, where bash ends the value; the other forms cannot write it.
  if (form != ShellForm::bash && value.find('\0') != std::string_view::npos) return {{}, kHoldsNul};
  FormLine made;
  StreamedLine line = beginLine(form, made.text, key, form == ShellForm::powershell && needsJoin(value));
  add(line, value);
  end(line);
  return made;
}

AppendedLine appendLine(ShellForm form, std::string_view key, const ValuePieces& pieces, std::string& out,
                        const std::function<bool()>& written) {
  if (form == ShellForm::dotenv || form == ShellForm::cmd) {
    // Lines of these forms are short, so the value is taken whole (up to the longest line that
    // could hold it) and the line made and checked at once.
    const std::size_t limit = form == ShellForm::dotenv ? kDotEnvLineLimit : kCmdLineLimit;
    std::string value;
    bool fits = pieces([&](std::string_view piece) {
      if (value.size() + piece.size() > limit) return false;
      value.append(piece);
      return true;
    });
    FormLine made = fits ? formLine(form, key, value)
                         : FormLine{{}, form == ShellForm::dotenv ? kTooLongForDotEnv : kTooLongForCmd};
    out += made.text;
    return {made.refusal, false};
  }
  // A value is looked over before its line is begun, as what is written of a line cannot be
  // taken back: for a NUL byte, and for PowerShell for what decides its form.
  bool nul = false, joined = false;
  if (form != ShellForm::bash) {
    pieces([&](std::string_view piece) {
      nul = piece.find('\0') != std::string_view::npos;
      joined = joined || (form == ShellForm::powershell && needsJoin(piece));
      return !nul;
    });
  }
  if (nul) return {kHoldsNul, false};
  StreamedLine line = beginLine(form, out, key, joined);
  bool allWritten = pieces([&](std::string_view piece) {
    add(line, piece);
    return written();
  });
  if (!allWritten) return {nullptr, true};
  end(line);
  return {};
}

}  // namespace shell
