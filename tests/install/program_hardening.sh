#!/usr/bin/env bash
# The built program, in whichever form this build makes it, and the static libraries of our own
# code (and of the minimal libcurl, when it is linked in) carry the protections Debian builds its
# packages with: hardening-check finds no feature missing.
#
# hardening-check learns of stack protector and fortified calls from the C library functions a
# program imports. A static program imports none, so for it those two are read from its own
# symbol table instead (the protector's failure handler and the checked variants of the C
# library's functions are linked in), and from the libraries its code comes in, where
# hardening-check sees every call. A static program at a fixed address (SECREX_PIE=OFF) is
# neither position-independent nor has anything to bind at start: those two are not asked of it.
# The minimal libcurl (CURL_LIBRARY, "none" when the build loads the system's) has calls that
# fortification checks, so it must show some.
#
#   program_hardening.sh PROGRAM STATIC(0|1) PIE(0|1) FORTIFIED(0|1) CURL_LIBRARY LIBRARY...
set -uo pipefail
program=$1 static=$2 pie=$3 fortified=$4 curl=$5
shift 5
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

command -v hardening-check >/dev/null || skip "hardening-check (devscripts) is not installed"
# Sanitizer and unoptimised builds are not fortified (cmake/hardening.cmake says why).
if [ "$fortified" = 1 ]; then
  skips=(--fortified)
else
  skips=(--skip "Fortify Source functions")
fi
library_skips=("${skips[@]}")
if [ "$static" = 1 ]; then
  skips+=(--skip "Stack protected" --skip "Fortify Source functions")
  [ "$pie" = 1 ] || skips+=(--skip "Position Independent Executable" --skip "Immediate binding")
  symbols=$(readelf -sW "$program" | awk '$4 == "FUNC" && $7 != "UND" { sub(/@.*/, "", $8); print $8 }')
  grep -qx '__stack_chk_fail' <<<"$symbols" || fail "$program: no stack protector failure handler linked in"
  if [ "$fortified" = 1 ]; then
    checked=$(grep -cE '^__[a-z0-9_]+_chk$' <<<"$symbols")
    [ "$checked" -gt 0 ] || fail "$program: no fortified (__*_chk) C library function linked in"
    echo "$program: __stack_chk_fail and $checked fortified C library functions linked in"
  fi
  if [ "$pie" = 1 ]; then
    type=$(readelf -hW "$program" | awk '$1 == "Type:" { print $2 }')
    [ "$type" = DYN ] || fail "$program: a static program of ELF type $type, not position-independent (DYN)"
  fi
fi
check_hardening "${skips[@]}" -- "$program"
check_hardening "${library_skips[@]}" -- "$@"
if [ "$curl" != none ]; then
  if [ "$fortified" = 1 ]; then
    check_hardening -- "$curl"
  else
    check_hardening --skip "Fortify Source functions" -- "$curl"
  fi
fi
finish
