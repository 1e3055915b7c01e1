// Command-line flags: a named string or boolean option with a default, and the set of flags that
// one command defines. Values are kept as text, as they are shown in help and read by settings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class FlagType { String, Bool };

struct Flag {
  std::string name;
  std::string shorthand;  // one character, or empty
  FlagType type = FlagType::String;
  std::string defValue;  // "false" for a boolean that starts unset, "" for a string without default
  std::string usage;
  bool hidden = false;
  // The value taken when the flag stands without one: "true" for booleans, none for strings.
  std::string noOptDefVal;
  std::string value;     // current value; booleans hold "true" or "false"
  bool changed = false;  // given on the command line in this run

  bool hasNoOptDefault() const { return !noOptDefVal.empty(); }
  bool isTrue() const { return value == "true"; }
};

// The flags a command defines, in definition order. Flags are owned here and never move, so
// pointers to them (settings bindings, effective flag sets) stay valid.
class FlagSet {
 public:
  Flag& addString(std::string name, std::string shorthand, std::string defValue, std::string usage);
  Flag& addBool(std::string name, std::string shorthand, bool defValue, std::string usage);

  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

// The flag of `flags` with this long name, or with this one-character shorthand; the first one
// in the order given, which for a command's effective set is the nearest definition.
Flag* flagNamed(const std::vector<Flag*>& flags, std::string_view name);
Flag* flagWithShorthand(const std::vector<Flag*>& flags, std::string_view shorthand);

// Parses a boolean flag value as the command line accepts it.
bool parseBool(std::string_view text, bool& out);

}  // namespace cli
