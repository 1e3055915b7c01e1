#!/usr/bin/env bash
# Runs the manual page's EXAMPLES against the loopback server, as a reader would type them: in
# one shell, in order, with VAULT_ADDR and VAULT_TOKEN set, in a directory that holds cert.pem.
# Each "$ " line of a code block is a command, which must succeed; the lines below it, up to the
# next command, are its exact standard output.
#
#   manual_examples.sh SECREX SERVER MANUAL_SOURCE
set -uo pipefail
secrex=$(realpath "$1") server=$(realpath "$2") manual=$(realpath "$3")
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

commands=()
outputs=()
in_block=0
while IFS= read -r line; do
  if [[ $line == '```'* ]]; then
    in_block=$((1 - in_block))
    continue
  fi
  ((in_block)) || continue
  if [[ $line == '$ '* ]]; then
    commands+=("${line#'$ '}")
    outputs+=("")
  elif ((${#commands[@]} > 0)); then
    outputs[-1]+="$line"$'\n'
  else
    fail "a code block in EXAMPLES starts with output, not a command: $line"
  fi
done < <(manual_section "$manual" EXAMPLES)
((${#commands[@]} >= 5)) || fail "only ${#commands[@]} example commands found in EXAMPLES"

start_server "$server" example-token --versioned-mount secret/
export VAULT_TOKEN=example-token
export HOME=$scratch/home
PATH="$(dirname "$secrex"):$PATH"
mkdir -p "$HOME" "$scratch/work"
cd "$scratch/work" || exit 1
# The file the upload example keeps: text and bytes that are no text.
printf -- '-----BEGIN CERTIFICATE-----\n\001\002\377\376\n-----END CERTIFICATE-----\n' >cert.pem

for i in "${!commands[@]}"; do
  eval "${commands[i]}" >"$scratch/out" 2>"$scratch/err"
  status=$?
  if [ "$status" -ne 0 ]; then
    fail "example exited with status $status: ${commands[i]}"
    sed 's/^/  stderr: /' "$scratch/err" >&2
  fi
  if ! diff <(printf '%s' "${outputs[i]}") "$scratch/out" >"$scratch/diff"; then
    fail "example printed other output than the manual page shows: ${commands[i]}"
    sed 's/^/  /' "$scratch/diff" >&2
  fi
done
echo "${#commands[@]} example commands run"
finish
