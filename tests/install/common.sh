# Shared by the install, package and manual page tests: a scratch directory, the skip status that
# CTest knows, and the loopback server.
# shellcheck shell=bash

SKIP=77

skip() {
  echo "SKIP: $*"
  exit "$SKIP"
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((${failures:-0} + 1))
}

# Ends the test with the verdict of the checks made with fail().
finish() {
  if [ "${failures:-0}" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "ok"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/secrex-install-test.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# start_server SERVER_BINARY TOKEN [SERVER_FLAG...]: starts the loopback key/value server and
# sets VAULT_ADDR to it.
start_server() {
  local binary=$1 token=$2
  shift 2
  "$binary" --token "$token" --port-file "$scratch/port" "$@" >"$scratch/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do
    [ -s "$scratch/port" ] && break
    sleep 0.05
  done
  [ -s "$scratch/port" ] || { cat "$scratch/server.log" >&2; echo "the test server did not start" >&2; exit 1; }
  VAULT_ADDR="http://127.0.0.1:$(cat "$scratch/port")"
  export VAULT_ADDR
}

# The lines of one top-level section ("# NAME" up to the next "# ") of the manual page source.
manual_section() {
  awk -v name="$2" '/^# / { inside = ($0 == "# " name); next } inside' "$1"
}
