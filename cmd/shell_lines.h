// The shell form of a secret that `read --shell` prints: one line per key that sets and exports a
// variable, for eval. Values are quoted so that the shell gives back exactly the stored bytes,
// whatever they hold and whatever the shell's locale.
#pragma once

#include <string>
#include <string_view>

#include "cli/stream.h"
#include "vault/http.h"
#include "vault/json.h"

namespace cmd {

// A name the shell takes as a variable: ASCII letters, digits and underscores, not starting with
// a digit.
bool isShellName(std::string_view key);

// A name whose value decides what code runs, in the shell that evals the lines or in the programs
// it starts: where commands, functions and libraries are looked up (PATH, FPATH, LD_*, DYLD_*,
// zsh's path and fpath), startup files (ENV, BASH_ENV, ZDOTDIR), prompts and the commands run
// with them (PS1, PROMPT_COMMAND, zsh's PROMPT and RPROMPT), functions given in the environment
// (BASH_FUNC_*), and how lines are split and options set (IFS, SHELLOPTS). A secret's writer
// could make the reader run code through any of them.
bool isCodeVariable(std::string_view key);

// KEY=$'value'; export KEY; and a line break. A value that is not a string is given as its
// compact JSON text.
std::string shellLine(const std::string& key, const vault::JsonValue& value);

// One line per key, in key order. Keys that are not shell names are left out with a warning on
// `err`: the lines are meant for eval, where such a key would run as a command. So are the keys
// that name code variables, with a warning of their own. The lines are written to `out` as they
// are made, so that a large value is never held whole a second time; writing stops at the first
// write that fails (then `out` reports it).
void writeShellLines(const vault::SecretText& secret, cli::Output& out, cli::Output& err);

}  // namespace cmd
