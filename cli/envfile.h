// Loads a .env file into the process environment, without replacing variables that are already
// set. The file is all or nothing: a read failure or a malformed line applies none of its lines.
#pragma once

#include <functional>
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
  // Asked about each variable that the file would set (one the environment does not hold yet),
  // with all of the file's variables: a text refuses it, and says why. Empty: all are set.
  using Refusal = std::function<std::optional<std::string>(const std::string& name,
                                                           const std::map<std::string, std::string>& file)>;
  Refusal refuse;
  // Told the name and the reason of each refused variable, once the file has been applied.
  std::function<void(const std::string& name, const std::string& reason)> warn;
  // Told the file's name and the reason when the file is passed over unread for what it is: not
  // a regular file (a FIFO, /dev/zero), or larger than any .env. A file that is missing or cannot
  // be opened is not told of.
  std::function<void(const std::string& fileName, const std::string& reason)> skipped;

  // Reads `fileName` (relative to the working directory), parses it and sets every variable
  // that the process environment does not hold yet. Returns the failure's message, if any.
  std::optional<std::string> load(const std::string& fileName) const;
};

}  // namespace cli
