/*
 * Builds command-line flags inside a flag set, finds them by long name or shorthand in a list of
 * flag pointers, and reads boolean text.
 */
#include "cli/flag.h"

namespace cli {

Flag& FlagSet::addString(std::string name, std::string shorthand, std::string defValue, std::string usage) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = std::move(shorthand);
  flag->type = FlagType::String;
  // defValue is copied here because the next line moves from it.
  flag->defValue = defValue;
  flag->value = std::move(defValue);
  flag->usage = std::move(usage);
  flags_.push_back(std::move(flag));
  // The set owns each flag through a unique_ptr, so the returned reference points at an object
  // that stays put as more flags are added.
  return *flags_.back();
}

Flag& FlagSet::addBool(std::string name, std::string shorthand, bool defValue, std::string usage) {
  // A boolean flag is built as a string flag and then retyped, so its default is held as the text
  // "true" or "false".
  Flag& flag =
      addString(std::move(name), std::move(shorthand), defValue ? "true" : "false", std::move(usage));
  flag.type = FlagType::Bool;
  flag.noOptDefVal = "true";
  return flag;
}

Flag* flagNamed(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* flag : flags)
    if (flag->name == name) return flag;
  return nullptr;
}

Flag* flagWithShorthand(const std::vector<Flag*>& flags, std::string_view shorthand) {
  // An empty shorthand matches nothing; otherwise it would match the first flag that has no
  // shorthand.
  if (shorthand.empty()) return nullptr;
  for (Flag* flag : flags)
    if (flag->shorthand == shorthand) return flag;
  return nullptr;
}

// Only these twelve spellings are accepted. Any other text, "yes" or "", returns false and leaves
// out unchanged.
bool parseBool(std::string_view text, bool& out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : kTrue)
    if (text == t) return out = true, true;
  for (auto f : kFalse)
    if (text == f) return out = false, true;
  return false;
}

}  // namespace cli
