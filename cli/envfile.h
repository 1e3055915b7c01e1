// Loads a .env file into the process environment, without replacing variables that are already
// set. The file is all or nothing: a read failure or a malformed line applies none of its lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The variables of a file's text, in the file's own grammar (comments, quotes, escapes, $NAME
// expansion from earlier lines). Fails with a message when the text cannot be parsed.
struct EnvFileParse {
  std::map<std::string, std::string> variables;
  std::optional<std::string> error;  // set on failure; then `variables` is empty
};
EnvFileParse parseEnvFile(std::string_view text);

struct EnvFileLoader {
  // Reads `fileName` (relative to the working directory), parses it and sets every variable
  // that the process environment does not hold yet. Returns the failure's message, if any.
  std::optional<std::string> load(const std::string& fileName) const;
};

}  // namespace cli
