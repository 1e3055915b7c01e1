// The fish form: set -gx KEY 'value', read with `secrex read -s PATH | source`. It cannot hold a
// NUL byte (formLine refuses it for every form but bash), and it leaves out fish's own settings
// beside the names every form leaves out (skip.cpp).
#include "shell/forms_parts.h"

namespace shell::parts {
namespace {

// fish reads '...' as a POSIX shell does but for two escapes: \\ for a backslash and \' for a
// quote; every other byte, line breaks included, stands for itself (fish keeps bytes that are
// not text in its locale as they are). A quote of the value is written as a POSIX shell writes
// it, closed quotes around an escaped one ('\''), never as \' inside them: bash and dash end the
// quotes at that "'", and would run what follows if these lines were evaluated there. So the
// quotes stand where they stand in the posix form, and bash or dash reading the lines by mistake
// take every value as text too (with its backslashes doubled).
void appendFishQuoted(std::string& out, std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t run = i;
    while (run < value.size() && value[run] != '\\' && value[run] != '\'') ++run;
    out.append(value, i, run - i);
    if (run == value.size()) break;
    out += value[run] == '\\' ? "\\\\" : "'\\''";
    i = run + 1;
  }
}

// fish's own settings: where it finds functions and completions (fish_function_path,
// fish_complete_path, its __fish_*_dir), the paths it puts before PATH (fish_user_paths), the
// function it runs to set up key bindings (fish_key_bindings). Conservatively every fish_ and
// __fish name, as fish may give any of them a meaning. And where a fish started later finds its
// startup files and the functions it loads (config.fish, conf.d, vendor functions), as ZDOTDIR
// is for zsh.
constexpr std::string_view kFishCodeNames[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
constexpr std::string_view kFishCodePrefixes[] = {"fish_", "__fish"};
constexpr NameList kFishCodeVariables{kFishCodeNames, kFishCodePrefixes};

}  // namespace

FishLine::FishLine(std::string& out, std::string_view key) : out_(out) {
  out_.append("set -gx ").append(key).append(" '");
}

void FishLine::add(std::string_view piece) {
  appendFishQuoted(out_, piece);
}

void FishLine::end() {
  out_.append("'\n");
}

bool isFishCodeVariable(std::string_view key) {
  return kFishCodeVariables.holds(key, false);
}

}  // namespace shell::parts
