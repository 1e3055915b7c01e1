// The lines of `read --shell` for a whole secret: the walk over its members, in the form that
// SECREX_SHELL chose (shell/forms.h), with a warning for each key that is left out.
#pragma once

#include <string>

#include "cli/stream.h"
#include "shell/forms.h"
#include "vault/http.h"
#include "vault/json.h"

namespace cmd {

// One line per key, in key order, in `form`. Keys that are not shell names are left out with a
// warning on `err`: the lines are meant for eval, where such a key would run as a command. So
// are the keys that name code variables, and the values that the form cannot hold, each with a
// warning of its own. A value that is not a string is given as its compact JSON text. The lines
// are written to `out` as they are made, so that a large value is never held whole a second
// time; writing stops at the first write that fails (then `out` reports it).
void writeShellLines(const vault::SecretText& secret, cli::Output& out, cli::Output& err,
                     shell::ShellForm form = shell::ShellForm::bash);

// KEY=$'value'; export KEY; and a line break, for a value as writeShellLines gives it.
std::string shellLine(const std::string& key, const vault::JsonValue& value);

}  // namespace cmd
