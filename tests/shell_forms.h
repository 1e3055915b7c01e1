// What the end-to-end tests of the shell forms share: hostile values, the secret that holds them,
// and running the lines in a real shell.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "e2e.h"

namespace e2e {

using testsupport::TempDir;
using testsupport::VaultServer;

// `value` as a JSON string literal: quotes, backslashes and control characters escaped.
inline std::string jsonString(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The secret's JSON text with the values as V0, V1, ... and then the named members.
inline std::string secretJson(const std::vector<std::string>& values,
                       const std::vector<std::pair<std::string, std::string>>& named = {}) {
  std::string json = "{";
  for (std::size_t i = 0; i < values.size(); ++i)
    json += (i ? "," : "") + jsonString("V" + std::to_string(i)) + ":" + jsonString(values[i]);
  for (const auto& [key, value] : named)
    json += (json.size() > 1 ? "," : "") + jsonString(key) + ":" + jsonString(value);
  return json + "}";
}

// Values that a careless quoting would cut, change or run. JSON holds text, so bytes outside
// ASCII come as UTF-8.
inline std::vector<std::string> hostileValues() {
  std::string ascii;
  for (int c = 0x01; c <= 0x7f; ++c) ascii += static_cast<char>(c);
  return {"$(id)",
          "`id`",
          "it's",
          "'\\''",
          "'\\'' ; '\\''",
          "say \"hi\"",
          "back\\slash\\",
          "$HOME ${HOME} $((1+1)) ~ * ? [a] {a,b}",
          "a;b & c | d > e",
          "#not a comment",
          "two\nlines",
          "trailing line breaks\n\n",
          "\nleading line break",
          "cr\rhere",
          "\r\n",
          "tab\there",
          "  spaces around  ",
          "",
          ascii,
          "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8 \xC2\x85 \xEF\xBB\xBF",
          "\xE2\x80\x98typographic\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9B '\xE2\x80\x98'",
          "\\x27 \\n \\' \\\\ literal escapes",
          "%PATH% !x! ^& (echo fish) $(echo fish)",
          "-n",
          "--"};
}

// Values that would leave a marker file below `dir` if any of it ran, in sh or in fish.
inline std::vector<std::string> runningValues(const std::string& dir) {
  return {"$(touch " + dir + "/m1)",
          "`touch " + dir + "/m2`",
          "'; touch " + dir + "/m3; '",
          "\"; touch " + dir + "/m4; \"",
          "(touch " + dir + "/m5)",
          "\\'; touch " + dir + "/m6; '",
          "'\\''; touch " + dir + "/m7; '\\''",
          "x\ntouch " + dir + "/m8\n",
          "\\\ntouch " + dir + "/m9"};
}

// Runs `script` in the shell `program` (by name from PATH), with `env` added.
inline RunResult runShell(const std::string& program, const std::vector<std::string>& args, const Env& env = {}) {
  testsupport::RunOptions options;
  options.program = program;
  options.args = args;
  options.env = env;
  return testsupport::run(options);
}

inline bool installed(const std::string& program) {
  try {
    return runShell(program, {"-c", "exit 0"}).exitCode == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The lines of secrex for `values` in `form` are run by `shell` with `script` (given the lines'
// file and the names), which leaves each variable's value, as the environment of a program it
// starts sees it, in the file of its name below `out`. Each must be the stored value, and no
// marker file may appear.
inline void expectShellGivesBackEveryValue(
    const std::string& form, const std::string& shell,
    const std::function<std::string(const std::string& lines, const std::vector<std::string>& names,
                                    const std::string& out)>& script,
    const Env& shellEnv = {}) {
  TempDir dir;
  std::vector<std::string> values = hostileValues();
  for (const std::string& value : runningValues(dir.path())) values.push_back(value);
  VaultServer server;
  server.putSecret("secret/awkward", secretJson(values));
  RunResult lines = secrexAt(server, {"read", "--shell", "secret/awkward"}, {{"SECREX_SHELL", form}});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  ASSERT_EQ(lines.err, "");

  std::vector<std::string> names;
  for (std::size_t i = 0; i < values.size(); ++i) names.push_back("V" + std::to_string(i));
  std::filesystem::create_directory(dir.path() + "/out");
  std::string file = dir.write("lines", lines.out);
  RunResult ran = runShell(shell, {"-c", script(file, names, dir.path() + "/out")}, shellEnv);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(dir.read("out/" + names[i]), values[i] + "\n") << form << " " << jsonString(values[i]);
  for (int m = 1; m <= 9; ++m)
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/m" + std::to_string(m))) << "m" << m << " ran";
}

// Values built to end whatever quotes a form might leave open and run a command that leaves a
// marker file (m0, m1, ... below `dir`): the command follows every piece of shell syntax of bash,
// dash and fish, and pairs of them, as a command of its own, on a line of its own, and in $(...),
// back quotes and fish's (...).
inline std::vector<std::string> markerValues(const std::string& dir) {
  const std::vector<std::string> syntax = {"'",  "\"", "\\", "`",  "$",   "\n",    "\r",  "(",  ")",
                                           "{",  "}",  ";",  "#",  " ",   "\\'",   "'\\''", "$'", "\\\"",
                                           "${", "$(", "\\\n", "'\"", "\"'", "\\\\'", "&"};
  std::vector<std::string> pieces = syntax;
  for (std::size_t a = 0; a < 10; ++a)
    for (std::size_t b = 0; b < 10; ++b) pieces.push_back(syntax[a] + syntax[b]);
  std::vector<std::string> values;
  for (const std::string& piece : pieces) {
    auto touch = [&] { return "touch " + dir + "/m" + std::to_string(values.size()); };
    values.push_back(piece + ";" + touch() + ";" + piece);
    values.push_back(piece + "\n" + touch() + "\n" + piece);
    values.push_back(piece + "$(" + touch() + ")" + piece);
    values.push_back(piece + "`" + touch() + "`" + piece);
    values.push_back(piece + "(" + touch() + ")" + piece);
  }
  return values;
}

// The environment that a shell leaves after `script`, read from `env -0` written to `file`.
inline std::map<std::string, std::string> environmentIn(const std::string& text) {
  std::map<std::string, std::string> variables;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(at, end - at);
    std::size_t equals = entry.find('=');
    if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    at = end + 1;
  }
  return variables;
}

}  // namespace e2e
