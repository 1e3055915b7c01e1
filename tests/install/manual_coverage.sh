#!/usr/bin/env bash
# The manual page keeps up with the program: every command has its own entry under COMMANDS
# (with its subcommands named in the heading), every flag is described, and every environment
# variable that the program reads appears under ENVIRONMENT. The commands and flags come from the
# program's own Fig spec, hidden ones included; the variables from what runs really ask for, as
# the program linked with a recording getenv (secrex_getenv_probe) tells, in runs that reach
# the server and answer completion requests, a failing one included.
#
#   manual_coverage.sh SECREX SERVER GETENV_PROBE SOURCE_DIR
set -uo pipefail
secrex=$(realpath "$1") server=$(realpath "$2") probe=$(realpath "$3") source_dir=$(realpath "$4")
manual=$source_dir/doc/secrex.1.md
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

commands=$(manual_section "$manual" COMMANDS)
environment=$(manual_section "$manual" ENVIRONMENT)
[ -n "$commands" ] || fail "the manual page has no COMMANDS section"
[ -n "$environment" ] || fail "the manual page has no ENVIRONMENT section"

# Commands, as "parent child" paths, from the spec's nesting of "subcommands: [...]" lists; the
# descriptions go first, so that no bracket inside one is taken for the structure. The spec leaves
# out the command that prints it, and the help command repeats the tree: both are handled apart.
spec=$("$secrex" generate-fig-spec --include-hidden)
tree=$(printf '%s' "$spec" | sed 's/description: "\([^"\\]\|\\.\)*"//g' |
  grep -o 'subcommands: \[\|name: \["[^"]*"\|\[\|\]' |
  awk '/^subcommands/ { stack[++top] = "sub"; path[++depth] = last; next }
       /^name/ { stack[++top] = "name"; sub(/^name: \["/, ""); sub(/"$/, "")
                 if ($0 !~ /^-/) { last = $0; line = $0
                   for (i = depth; i > 1; i--) line = path[i] " " line
                   print line }
                 next }
       /^\[/ { stack[++top] = "other"; next }
       /^\]/ { if (stack[top--] == "sub") depth-- }' | sort -u)
checked=0
while read -r parent child; do
  [ "$parent" = help ] && [ -n "${child:-}" ] && continue
  if [ -z "${child:-}" ]; then
    grep -q "^## $parent\( \|$\)" <<<"$commands" || fail "command '$parent' has no '## $parent' entry under COMMANDS"
  else
    grep "^## $parent\( \|$\)" <<<"$commands" | grep -qw -- "$child" ||
      fail "subcommand '$parent $child' is not named in the '## $parent' heading"
  fi
  checked=$((checked + 1))
done <<<"$tree"
grep -q "^## generate-fig-spec\( \|$\)" <<<"$commands" || fail "command 'generate-fig-spec' has no entry under COMMANDS"
[ "$checked" -ge 10 ] || fail "only $checked commands found in the Fig spec: $tree"

# Flags: every long and short name in the spec, and the version flag, which only the root has.
flags=$(printf '%s' "$spec" | grep -o '"-[-a-z]*"' | tr -d '"' | sort -u)
for flag in $flags --version -v; do
  grep -q -- "\*\*$flag\*\*" "$manual" || fail "flag $flag is not described (as **$flag**)"
done

# Environment variables.
start_server "$server" coverage-token
log=$scratch/getenv.log
mkdir -p "$scratch/home" "$scratch/work"
(
  cd "$scratch/work" || exit 1
  export HOME=$scratch/home SECREX_GETENV_LOG=$log
  "$probe" read secret/app >/dev/null 2>&1
  "$probe" read --shell secret/app >/dev/null 2>&1
  "$probe" __complete read "" >/dev/null 2>&1
  "$probe" __complete read --no-such-flag "" >/dev/null 2>&1
  "$probe" --version >/dev/null 2>&1
)
grep -q '^VAULT_ADDR ' "$log" || fail "the probe did not record VAULT_ADDR being read: the recording cannot have worked"
# Only the calls made by secrex's own code count: its debug information names the source file of
# each call. A build without it cannot tell them from the libraries' calls.
if command -v addr2line >/dev/null; then
  cut -d' ' -f2 "$log" | addr2line -e "$probe" | paste -d' ' <(cut -d' ' -f1 "$log") - >"$scratch/calls"
  own=$(grep -E " $source_dir/((cli|vault|cmd)/|main\.cpp:)" "$scratch/calls" | cut -d' ' -f1 | sort -u)
  [ -n "$own" ] || unchecked="the probe has no debug information to tell secrex's own getenv calls apart"
  for name in $own; do
    grep -qw -- "$name" <<<"$environment" || fail "environment variable $name is read by secrex but not under ENVIRONMENT"
  done
  echo "variables read: $(tr '\n' ' ' <<<"$own")"
else
  unchecked="addr2line is not installed"
fi
[ "${failures:-0}" -eq 0 ] && [ -n "${unchecked:-}" ] && skip "$unchecked: the environment variables were not checked"
finish
