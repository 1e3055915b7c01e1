// The posix form: KEY='value'; export KEY, for any POSIX shell (dash, busybox). It cannot hold a
// NUL byte (formLine refuses it for every form but bash).
#include "shell/forms_parts.h"

namespace shell::parts {

// Inside '...' a POSIX shell takes every byte as it is, line breaks included, and nothing ends
// the quotes but the next "'": a quote of the value closes them, adds an escaped quote and opens
// them again. No byte of any multi-byte character set a shell may run in has 0x27 as a part of
// another character, so the quotes are found whatever the locale.
PosixLine::PosixLine(std::string& out, std::string_view key) : out_(out), key_(key) {
  out_.append(key).append("='");
}

void PosixLine::add(std::string_view piece) {
  appendWithQuotesAs(out_, piece, "'\\''");
}

void PosixLine::end() {
  out_.append("'; export ").append(key_).append("\n");
}

void appendWithQuotesAs(std::string& out, std::string_view text, std::string_view quote) {
  for (std::size_t i = 0;;) {
    std::size_t at = text.find('\'', i);
    out.append(text.substr(i, at - i));
    if (at == std::string_view::npos) return;
    out += quote;
    i = at + 1;
  }
}

}  // namespace shell::parts
