#!/usr/bin/env bash
# The packaged program carries every protection Debian builds its own packages with, as
# hardening-check (devscripts) finds them: position independence, stack protector, fortified C
# library calls, read-only relocations with immediate binding, stack clash and control-flow
# protection. Any "no" fails, but where the feature cannot show in any program made here (see
# check_hardening in common.sh).
#
#   deb_hardening.sh OUT_DIR DEBIAN_VERSION FORTIFIED(0|1)
set -uo pipefail
out=$1 version=$2 fortified=$3
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

command -v hardening-check >/dev/null || skip "hardening-check (devscripts) is not installed"
deb=$out/secrex_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || skip "no package at $deb (see the test that makes it)"
dpkg -x "$deb" "$scratch/root" || { fail "dpkg -x failed"; finish; }
if [ "$fortified" = 1 ]; then
  check_hardening --fortified -- "$scratch/root/usr/bin/secrex"
else
  check_hardening -- "$scratch/root/usr/bin/secrex"
fi
finish
