#!/usr/bin/env bash
# The Debian package, unpacked into a throw-away root, holds the expected files, and the shells
# find its completion scripts the way they find those of any installed package: bash through
# bash-completion's own loader, fish through its vendor directories, zsh through its function
# path. Its control fields name the HTTP library that the program loads at run time.
#
#   deb_contents.sh OUT_DIR DEBIAN_VERSION ZSH_DIR [LICENSE_NAME]
set -uo pipefail
out=$1 version=$2 zsh_dir=$3 license=${4:-}
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

deb=$out/secrex_${version}_$(dpkg --print-architecture 2>/dev/null).deb
[ -f "$deb" ] || skip "no package at $deb (see the test that makes it)"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = secrex ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
dpkg --validate-version "$(field Version)" || fail "Version '$(field Version)' is not a valid Debian version"
depends=$(field Depends)
grep -q 'libcurl4t64 | libcurl4' <<<"$depends" || fail "Depends does not name libcurl4t64 | libcurl4: $depends"
grep -q 'libc6' <<<"$depends" || fail "Depends does not name the C library: $depends"
grep -q 'HashiCorp Vault' <<<"$(field Description | head -n 1)" || fail "the Description's first line does not say what the tool is"

root=$scratch/root
dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; finish; }
expected=(
  usr/bin/secrex
  usr/share/bash-completion/completions/secrex
  "usr/$zsh_dir/_secrex"
  usr/share/fish/vendor_completions.d/secrex.fish
  usr/share/man/man1/secrex.1.gz
  usr/share/doc/secrex/README.md
  usr/share/doc/secrex/changelog.gz
  usr/share/doc/secrex/copyright
)
[ -n "$license" ] && expected+=("usr/share/doc/secrex/$license")
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . ! -type d -printf '%P\n' | sort) >"$scratch/diff" ||
  { fail "the package's files differ from the expected list (< expected, > packaged)"; cat "$scratch/diff" >&2; }
"$root/usr/bin/secrex" --version >/dev/null || fail "the packaged secrex does not run"

# The shells, started without their users' files, with the unpacked root where /usr would be.
mkdir -p "$scratch/home" "$scratch/config"
shell_env=(env -i "HOME=$scratch/home" "XDG_CONFIG_HOME=$scratch/config" "XDG_DATA_DIRS=$root/usr/share"
  "PATH=$root/usr/bin:/usr/bin:/bin" "TERM=dumb")
missing=()

if [ -f /usr/share/bash-completion/bash_completion ]; then
  # Loaded on demand as at the first Tab press, then asked what may follow "secrex re".
  # shellcheck disable=SC2016 # expanded by the inner bash
  replies=$("${shell_env[@]}" bash --norc --noprofile -ic '
    source /usr/share/bash-completion/bash_completion
    __load_completion secrex || { echo "__load_completion found no script"; exit 1; }
    registered=$(complete -p secrex) || exit 1
    function=${registered#*-F }
    function=${function%% *}
    COMP_LINE="secrex re" COMP_POINT=9 COMP_WORDS=(secrex re) COMP_CWORD=1 COMP_TYPE=9 COMPREPLY=()
    "$function" secrex re secrex
    printf "reply: %s\n" "${COMPREPLY[@]}"' 2>"$scratch/bash.err")
  grep -qx 'reply: read' <<<"$replies" ||
    { fail "bash-completion's loader did not complete 'secrex re' to read: $replies"; cat "$scratch/bash.err" >&2; }
else
  missing+=(bash-completion)
fi

if command -v fish >/dev/null; then
  # shellcheck disable=SC2016 # expanded by fish
  replies=$("${shell_env[@]}" fish -c 'complete -C "secrex re"; functions --details __secrex_perform_completion' 2>&1)
  grep -q $'^read\t' <<<"$replies" || fail "fish did not complete 'secrex re' to read: $replies"
  grep -qx "$root/usr/share/fish/vendor_completions.d/secrex.fish" <<<"$replies" ||
    fail "fish did not take its completion from the package's vendor_completions.d: $replies"
else
  missing+=(fish)
fi

if command -v zsh >/dev/null; then
  # shellcheck disable=SC2016 # expanded by zsh
  found=$("${shell_env[@]}" zsh -f -c "fpath=($root/usr/$zsh_dir \$fpath)"'
    autoload -U compinit && compinit -u -D && print -r -- $_comps[secrex] ${^fpath}/_secrex(N[1])' 2>&1)
  [ "$found" = "_secrex $root/usr/$zsh_dir/_secrex" ] || fail "zsh's compinit did not take _secrex from the package: $found"
else
  missing+=(zsh)
fi

if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/secrex.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports warnings for the packaged page: $warnings"
else
  missing+=(man-db)
fi

[ "${failures:-0}" -eq 0 ] && [ ${#missing[@]} -gt 0 ] && skip "not installed, so not checked: ${missing[*]}"
finish
