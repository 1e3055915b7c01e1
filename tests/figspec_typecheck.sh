#!/usr/bin/env bash
# Type-checks a Fig completion spec (a .ts file) against Fig's published types with the
# TypeScript compiler, the way Fig's own spec collection compiles it.
#
# Usage: figspec_typecheck.sh SPEC.ts CACHE_DIR
#
# The compiler and the types come from the npm registry and are installed into CACHE_DIR (a
# folder of the build, never committed) the first time, then reused. Their versions are pinned
# so that a new release cannot change the verdict on an unchanged spec.
#
# Exit status: 0 the spec type-checks; 1 it does not (the compiler's messages on standard
# error); 77 the tools could not be installed (no npm, or the registry could not be reached).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 SPEC.ts CACHE_DIR" >&2
  exit 2
fi
spec=$(realpath "$1")
cache=$2
packages=(typescript@5.9.3 @withfig/autocomplete-types@1.31.0)

mkdir -p "$cache"
cd "$cache"
# Tests may run side by side; one installs while the others wait.
exec 9>.lock
flock 9

if [ "$(cat installed 2>/dev/null)" != "${packages[*]}" ]; then
  if ! command -v npm >/dev/null; then
    echo "figspec_typecheck: npm is not installed (Debian packages nodejs and npm)" >&2
    exit 77
  fi
  rm -f installed
  if ! npm install --prefix . --no-audit --no-fund --fetch-retries=1 --loglevel=error "${packages[@]}" >&2; then
    echo "figspec_typecheck: could not install ${packages[*]} from the npm registry" >&2
    exit 77
  fi
  echo "${packages[*]}" >installed
fi

# The types declare a global namespace Fig; naming the package in --types brings it in without
# an import, as in Fig's spec collection. Resolution starts from this folder's node_modules.
if ! node_modules/.bin/tsc --noEmit --strict --pretty false --types @withfig/autocomplete-types "$spec" >&2; then
  exit 1
fi
