#!/usr/bin/env bash
# Reads a .env file with a dotenv reader that people use, and prints what it gives back: one line
# per variable, its name, a space and the hex digits of its value's UTF-8 bytes (nothing after
# the space when the reader gives no value), so that values with line breaks or any other byte
# can be compared exactly.
#
# Usage: dotenv_read.sh python|node FILE CACHE_DIR
#
#   python  Debian's python3-dotenv (python-dotenv), through /usr/bin/python3: the system's
#           python, whose packages apt installs, not whichever python3 comes first on PATH.
#   node    node's dotenv package, a pinned version installed from the npm registry into
#           CACHE_DIR (a folder of the build, never committed) the first time, then reused.
#
# Exit status: 0 the file was read; 1 the reader failed; 77 the reader is not installed and
# cannot be (no python3-dotenv, no npm, or the registry could not be reached). CI must run every
# reader: with CI=true a missing reader is a failure (1), not a skip.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 python|node FILE CACHE_DIR" >&2
  exit 2
fi
reader=$1
file=$(realpath "$2")
cache=$3
package=dotenv@18.0.10

missing() {
  echo "dotenv_read: $*" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
}

case "$reader" in
  python)
    python=/usr/bin/python3
    [ -x "$python" ] || missing "$python is not installed (Debian package python3)"
    "$python" -c 'import dotenv' 2>/dev/null || missing "python's dotenv is not installed (Debian package python3-dotenv)"
    exec "$python" - "$file" <<'PY'
import sys
from dotenv import dotenv_values

for name, value in dotenv_values(sys.argv[1], encoding="utf-8").items():
    print(name, "" if value is None else value.encode("utf-8", "surrogatepass").hex())
PY
    ;;
  node)
    command -v node >/dev/null || missing "node is not installed (Debian package nodejs)"
    mkdir -p "$cache"
    cd "$cache"
    # Tests may run side by side; one installs while the others wait.
    exec 9>.lock
    flock 9
    if [ "$(cat installed 2>/dev/null)" != "$package" ]; then
      command -v npm >/dev/null || missing "npm is not installed (Debian packages nodejs and npm)"
      rm -f installed
      if ! npm install --prefix . --no-audit --no-fund --fetch-retries=1 --loglevel=error "$package" >&2; then
        missing "could not install $package from the npm registry"
      fi
      echo "$package" >installed
    fi
    exec 9>&-
    exec node - "$file" "$(pwd)/node_modules/dotenv" <<'JS'
const [file, dotenvPath] = process.argv.slice(2);
const parsed = require(dotenvPath).parse(require('fs').readFileSync(file));
for (const [name, value] of Object.entries(parsed))
  console.log(name, Buffer.from(value, 'utf8').toString('hex'));
JS
    ;;
  *)
    echo "dotenv_read: unknown reader $reader: use python or node" >&2
    exit 2
    ;;
esac
