#!/usr/bin/env bash
# lintian, Debian's package checker, finds no errors in the package. Its warnings are shown.
#
#   deb_lintian.sh OUT_DIR DEBIAN_VERSION
set -uo pipefail
out=$1 version=$2
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

command -v lintian >/dev/null || skip "lintian is not installed"
deb=$out/secrex_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || skip "no package at $deb (see the test that makes it)"
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" || fail "lintian reports errors"
finish
