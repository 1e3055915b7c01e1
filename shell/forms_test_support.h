// What the tests of the shell forms share: a table of one form's lines and the checks of the
// .env form against secrex's own loader.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/envfile.h"
#include "cli/quote.h"
#include "shell/forms.h"

namespace shell {

// One form's line for a value: its exact text, or the refusal it gives.
struct FormCase {
  const char* what;
  std::string value;
  std::string text;          // empty: refused
  std::string refusal = "";  // the start of the reason, when refused
};

inline void expectLines(ShellForm form, const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    FormLine line = formLine(form, "K", c.value);
    EXPECT_EQ(line.text, c.text) << c.what;
    if (c.text.empty()) {
      ASSERT_NE(line.refusal, nullptr) << c.what;
      EXPECT_TRUE(std::string(line.refusal).starts_with(c.refusal)) << c.what << ": " << line.refusal;
    } else {
      EXPECT_EQ(line.refusal, nullptr) << c.what << ": " << line.refusal;
    }
  }
}

inline const std::string kNul = "a value holding a NUL byte";

// Whether no quotes of a .env line can hold a value for every reader: it has one of " \ $ `
// (which double quotes cannot hold) and one of ' CR LF, two backslashes, a backslash at the end
// or ${...} (which single quotes cannot), or it is not UTF-8.
inline bool noDotEnvQuotesHold(const std::string& value) {
  std::size_t expansion = value.find("${");
  bool notInSingle = value.find_first_of("'\n\r") != std::string::npos ||
                     value.find("\\\\") != std::string::npos || value.ends_with('\\') ||
                     (expansion != std::string::npos && value.find('}', expansion) != std::string::npos);
  bool notInDouble = value.find_first_of("\"\\$`") != std::string::npos;
  bool utf8 = true;
  for (std::size_t i = 0; i < value.size() && utf8;) {
    cli::DecodedRune decoded = cli::decodeRune(value, i);
    utf8 = decoded.rune >= 0;
    i += decoded.size;
  }
  return (notInSingle && notInDouble) || !utf8;
}

// Every text of up to `longest` characters from `alphabet`, shorter ones first, the empty one
// among them.
inline std::vector<std::string> everyTextOf(const std::string& alphabet, std::size_t longest) {
  std::vector<std::string> values = {""};
  for (std::size_t begin = 0, length = 1; length <= longest; ++length) {
    std::size_t end = values.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) values.push_back(values[i] + c);
    begin = end;
  }
  return values;
}

// The variables of a .env text as secrex's own loader reads them.
inline std::map<std::string, std::string> loaded(const std::string& text) {
  cli::EnvFileParse parsed = cli::parseEnvFile(text);
  EXPECT_FALSE(parsed.error) << *parsed.error;
  return parsed.variables;
}

}  // namespace shell
