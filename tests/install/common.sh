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

# Whether the programs linked here can carry the x86 control-flow protection marking (IBT and
# shadow stack). The linker marks a program only when every object in it is marked, the C
# library's start files included; where those are not (Debian 12's glibc is built without it,
# and no other architecture has the marking), no program can show it, however it is compiled.
cet_marking_possible() {
  local start
  start=$("${CXX:-g++}" -print-file-name=Scrt1.o 2>/dev/null) || return 1
  readelf -n "$start" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'
}

# check_hardening [--skip FEATURE...] [--fortified] -- FILE...: prints what hardening-check says
# of each program or static library and fails every feature it finds missing ("no"). Not
# failures: what it marks "(ignored)" (a library is no program), the features named with --skip
# (for a reason the caller gives), control-flow protection of a program where
# cet_marking_possible says no, and, with --fortified (the code was compiled with
# _FORTIFY_SOURCE), fortification when only unchecked calls are found. The compiler puts in a
# checked call only where it knows the size of the buffer written: where no call lets it (calls
# into buffers allocated at run time, as C++ strings and vectors are; the C++ runtime linked in
# is not built fortified), hardening-check finds "only unprotected functions", the same for a
# fortified build as for one that is not. The functions it found are listed then.
check_hardening() {
  local skipped=() fortified=0 report line file="" feature
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
      --skip) skipped+=("$2") && shift ;;
      --fortified) fortified=1 ;;
    esac
    shift
  done
  shift
  command -v hardening-check >/dev/null || skip "hardening-check (devscripts) is not installed"
  report=$(LC_ALL=C hardening-check --verbose "$@" 2>&1)
  printf '%s\n' "$report" | grep -v $'^\t'
  while IFS= read -r line; do
    [[ $line == $'\t'* ]] && continue
    if [[ $line != " "* ]]; then
      file=${line%:}
      continue
    fi
    [[ $line == *": no"* && $line != *"(ignored)"* ]] || continue
    feature=${line# }
    feature=${feature%%:*}
    if printf '%s\n' "${skipped[@]}" | grep -qxF "$feature"; then
      continue
    fi
    if [ "$feature" = "Control flow integrity" ] && [[ $file != *.a ]] && ! cet_marking_possible; then
      echo "not applicable here: $feature of $file (the C library's start files carry no marking)"
      continue
    fi
    if [ "$feature" = "Fortify Source functions" ] && [ "$fortified" = 1 ] &&
      [[ $line == *"only unprotected functions found"* ]]; then
      echo "not applicable: $feature of $file: built fortified, but no call it could check; unchecked:" \
        "$(awk -v f="$file:" '$0 == f { on = 1; next } /^[^ \t]/ { on = 0 }
          on && /^\tunprotected:/ { printf "%s ", $2 }' <<<"$report")"
      continue
    fi
    fail "hardening-check: $file: ${line# }"
  done <<<"$report"
}
