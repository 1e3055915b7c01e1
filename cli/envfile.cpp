// The .env loader: splits a file into lines, parses each line into a name and a value, and applies
// the result to the process environment without overriding anything that is already there.
#include "cli/envfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/environment.h"
#include "platform/file.h"

namespace cli {
namespace {

using Variables = std::map<std::string, std::string>;

constexpr std::size_t kMaxLineBytes = 65535;
// A .env of settings takes a few KiB; this is sixteen lines of the longest length. Anything
// larger is skipped before a byte of it is read.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr const char* kMalformedLine = "Can't separate key from value";

// Expansion is the one step that can make the result bigger than the file: a few short lines
// such as A=$A$A double a value each time. Legitimate files substitute a few kilobytes at most,
// so a file that substitutes more than this in total is refused rather than allowed to exhaust
// memory.
constexpr std::size_t kMaxSubstitutedBytes = 16 * 1024 * 1024;

struct Lines {
  std::vector<std::string_view> lines;
  std::optional<std::string> error;
};

// LF ends a line and takes one CR before it along. A last line without LF drops a trailing CR
// too, so that a CRLF file whose final newline is missing reads like the same file with it.
Lines splitLines(std::string_view text) {
  Lines result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lineFeed = text.find('\n', start);
    std::size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed;
    std::string_view line = text.substr(start, end - start);
    if (line.size() > kMaxLineBytes) {
      result.error = "line " + std::to_string(result.lines.size() + 1) + " is longer than " +
                     std::to_string(kMaxLineBytes) + " bytes";
      result.lines.clear();
      return result;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.lines.push_back(line);
    start = end + 1;
  }
  return result;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only U+0020: a tab around a name or value is part of it.
std::string_view trimSpaces(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isQuotePiece(std::string_view piece) {
  std::size_t doubleQuotes = 0;
  std::size_t singleQuotes = 0;
  for (char c : piece) {
    if (c == '"') ++doubleQuotes;
    if (c == '\'') ++singleQuotes;
  }
  return doubleQuotes == 1 || singleQuotes == 1;
}

// A "#" starts a comment unless it sits between two pieces that each hold a lone quote, which
// is how "#" inside a quoted value survives. A lone quote after the "#" (an apostrophe in the
// comment, say) opens such a span that never closes, so the rest of the line stays.
std::string removeComment(std::string_view line) {
  if (line.find('#') == std::string_view::npos) return std::string(line);
  std::string kept;
  bool insideQuotes = false;
  bool anyRetained = false;
  std::size_t start = 0;
  while (true) {
    std::size_t hash = line.find('#', start);
    std::string_view piece =
        line.substr(start, hash == std::string_view::npos ? std::string_view::npos : hash - start);
    bool retain = false;
    if (isQuotePiece(piece)) {
      if (insideQuotes) {
        retain = true;
        insideQuotes = false;
      } else {
        insideQuotes = true;
      }
    }
    if (!anyRetained || insideQuotes) retain = true;
    if (retain) {
      if (anyRetained) kept += '#';
      kept += piece;
      anyRetained = true;
    }
    if (hash == std::string_view::npos) break;
    start = hash + 1;
  }
  return kept;
}

// Two passes, each continuing after what it replaced. The first turns \n and \r into control
// characters and steps over every other pair, so that in \\n the second backslash belongs to
// the first and the n stays a letter. The second unescapes whatever pair is left, except a
// backslash before "$": expansion removes that one and must see it to know not to look up.
std::string unescapeDoubleQuoted(std::string_view text) {
  std::string controlsDone;
  controlsDone.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      controlsDone += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'n') {
      controlsDone += '\n';
    } else if (next == 'r') {
      controlsDone += '\r';
    } else {
      controlsDone += '\\';
      controlsDone += next;
    }
  }

  std::string result;
  result.reserve(controlsDone.size());
  for (std::size_t i = 0; i < controlsDone.size(); ++i) {
    if (controlsDone[i] == '\\' && i + 1 < controlsDone.size() && controlsDone[i + 1] != '$') ++i;
    result += controlsDone[i];
  }
  return result;
}

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Expansion {
  const Variables& earlierLines;  // only the file's own earlier lines, never the process environment
  std::size_t substitutedBytes = 0;
  bool overBudget = false;
};

// Replaces each occurrence of: optional backslash, "$", optional "(", optional "{", optional
// name, optional "}". A leading backslash or a "(" after the "$" makes the occurrence literal
// (minus its first character); a bare "$" with no name stays as it is.
std::string expandVariables(std::string_view text, Expansion& expansion) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool escaped = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '$';
    if (text[i] != '$' && !escaped) {
      result += text[i++];
      continue;
    }
    std::size_t start = i;
    std::size_t pos = i + (escaped ? 2 : 1);
    bool parenthesised = pos < text.size() && text[pos] == '(';
    if (parenthesised) ++pos;
    if (pos < text.size() && text[pos] == '{') ++pos;
    std::size_t nameStart = pos;
    while (pos < text.size() && isNameCharacter(text[pos])) ++pos;
    std::string_view name = text.substr(nameStart, pos - nameStart);
    if (pos < text.size() && text[pos] == '}') ++pos;
    std::string_view occurrence = text.substr(start, pos - start);
    i = pos;

    if (escaped || parenthesised) {
      result += occurrence.substr(1);
    } else if (!name.empty()) {
      auto found = expansion.earlierLines.find(std::string(name));
      if (found == expansion.earlierLines.end()) continue;
      expansion.substitutedBytes += found->second.size();
      if (expansion.substitutedBytes > kMaxSubstitutedBytes) {
        expansion.overBudget = true;
        return {};
      }
      result += found->second;
    } else {
      result += occurrence;
    }
  }
  return result;
}

std::string parseValue(std::string_view raw, Expansion& expansion) {
  std::string_view value = trimSpaces(raw);
  if (value.size() < 2) return std::string(value);
  if (value.front() == '\'' && value.back() == '\'') return std::string(value.substr(1, value.size() - 2));
  if (value.front() == '"' && value.back() == '"') {
    return expandVariables(unescapeDoubleQuoted(value.substr(1, value.size() - 2)), expansion);
  }
  return expandVariables(value, expansion);
}

EnvFileParse failure(std::string message) {
  EnvFileParse result;
  result.error = std::move(message);
  return result;
}

// The file's own error text, with the system's reason as strerror words it ("open .env: No such
// file or directory"): the loader's callers have always been given that form. A file passed over
// for what it is says why ("read .env: a FIFO, not a regular file").
std::string describe(const platform::FileError& failure) {
  std::string because = failure.refusedByRule() ? failure.reason : std::strerror(failure.errnum);
  return failure.operation + " " + failure.path + ": " + because;
}

}  // namespace

EnvFileParse parseEnvFile(std::string_view text) {
  Lines split = splitLines(text);
  if (split.error) return failure(*split.error);

  EnvFileParse result;
  Expansion expansion{result.variables};
  for (std::string_view line : split.lines) {
    std::string_view content = trimSpacesAndTabs(line);
    if (content.empty() || content.front() == '#') continue;

    std::string uncommented = removeComment(line);
    std::size_t equals = uncommented.find('=');
    std::size_t colon = uncommented.find(':');
    std::size_t separator =
        colon != std::string::npos && (equals == std::string::npos || colon < equals) ? colon : equals;
    if (separator == std::string::npos) return failure(kMalformedLine);

    std::string_view name = std::string_view(uncommented).substr(0, separator);
    if (name.starts_with("export")) name.remove_prefix(6);
    name = trimSpaces(name);

    std::string value = parseValue(std::string_view(uncommented).substr(separator + 1), expansion);
    if (expansion.overBudget) {
      return failure("variable expansion exceeds " + std::to_string(kMaxSubstitutedBytes) + " bytes");
    }
    result.variables.insert_or_assign(std::string(name), std::move(value));
  }
  return result;
}

std::optional<std::string> EnvFileLoader::load(const std::string& fileName) const {
  std::string contents;
  if (platform::FileResult failed = platform::readRegularFile(fileName, contents, kMaxFileBytes)) {
    if (failed->refusedByRule() && skipped) skipped(fileName, failed->reason);
    return describe(*failed);
  }
  EnvFileParse parsed = parseEnvFile(contents);
  if (parsed.error) return parsed.error;

  // Collected once, before anything is set: the file may not override what the program was
  // started with, and a variable present with an empty value counts as present.
  std::vector<std::string> present = platform::environmentNames();
  auto isPresent = [&present](const std::string& name) {
    return std::any_of(present.begin(), present.end(), [&name](const std::string& other) {
      return platform::sameEnvironmentName(name, other);
    });
  };
  std::vector<std::pair<std::string, std::string>> refused;
  for (const auto& [name, value] : parsed.variables) {
    if (isPresent(name)) continue;
    if (std::optional<std::string> reason = refuse ? refuse(name, parsed.variables) : std::nullopt) {
      refused.emplace_back(name, std::move(*reason));
      continue;
    }
    // A refusal (an empty name, a NUL byte, say) skips just this variable.
    platform::setEnvironmentValue(name, value);
  }
  if (warn)
    for (const auto& [name, reason] : refused) warn(name, reason);
  return std::nullopt;
}

}  // namespace cli
