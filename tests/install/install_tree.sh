#!/usr/bin/env bash
# `cmake --install` into a DESTDIR puts exactly the expected files where distributions and shells
# look for them, with the expected modes; the installed program runs, the installed completion
# scripts are what it prints, and the manual page renders without warnings.
#
#   install_tree.sh BUILD_DIR VERSION MANUAL_PAGE_BUILT(0|1) ZSH_DIR [LICENSE_NAME]
set -uo pipefail
build=$1 version=$2 manual_built=$3 zsh_dir=$4 license=${5:-}
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; finish; }

expected=(
  "755 usr/bin/secrex"
  "644 usr/share/bash-completion/completions/secrex"
  "644 usr/$zsh_dir/_secrex"
  "644 usr/share/fish/vendor_completions.d/secrex.fish"
  "644 usr/share/doc/secrex/README.md"
)
[ -n "$license" ] && expected+=("644 usr/share/doc/secrex/$license")
[ "$manual_built" = 1 ] && expected+=("644 usr/share/man/man1/secrex.1")
diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$root" && find . ! -type d -printf '%m %P\n' | sort) >"$scratch/diff" ||
  { fail "installed files differ from the expected list (< expected, > installed)"; cat "$scratch/diff" >&2; }

installed=$root/usr/bin/secrex
[ "$("$installed" --version)" = "secrex version $version" ] || fail "the installed secrex does not print version $version"
for entry in bash:bash-completion/completions/secrex fish:fish/vendor_completions.d/secrex.fish; do
  shell=${entry%%:*} file=$root/usr/share/${entry#*:}
  cmp -s "$file" <("$installed" completion "$shell") || fail "$file is not what 'secrex completion $shell' prints"
done
cmp -s "$root/usr/$zsh_dir/_secrex" <("$installed" completion zsh) || fail "_secrex is not what 'secrex completion zsh' prints"

if [ "$manual_built" = 1 ]; then
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/secrex.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man reports warnings for the installed page: $warnings"
    MANWIDTH=80 man -l "$root/usr/share/man/man1/secrex.1" 2>/dev/null | grep -q "^ENVIRONMENT" ||
      fail "the installed page does not render its ENVIRONMENT section"
  else
    unchecked="man is not installed: the page's rendering is not checked"
  fi
else
  unchecked="go-md2man was not found when the build was configured: there is no manual page to check"
fi
# Everything else passed; what could not be checked makes the test count as skipped.
[ "${failures:-0}" -eq 0 ] && [ -n "${unchecked:-}" ] && skip "$unchecked"
finish
