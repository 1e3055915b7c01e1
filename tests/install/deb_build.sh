#!/usr/bin/env bash
# Makes the Debian package of the build with CPack, into OUT_DIR, for the package tests that
# follow (deb_contents.sh, deb_lintian.sh). Debian forbids embedded copies of libraries, so only
# a build that loads the system's libcurl is packed.
#
#   deb_build.sh BUILD_DIR OUT_DIR DEBIAN_VERSION SYSTEM_CURL(0|1)
set -uo pipefail
build=$1 out=$2 version=$3 system_curl=$4
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

rm -rf "$out"
[ "$system_curl" = 1 ] || skip "the package is made from a build configured with -DSECREX_SYSTEM_CURL=ON"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; finish; }
deb=$out/secrex_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { fail "cpack made no $deb"; ls -l "$out" >&2; }
finish
