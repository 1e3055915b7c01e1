#!/usr/bin/env bash
# A build that cannot have the curl source falls back to the system's libcurl, and says so once
# at configure time; the system build asked for by name says nothing of the kind.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$(cmake -S "$source_dir" -B "$work/fallback" -DSECREX_TESTS=OFF -DSECREX_CURL_SOURCE_DIR="$work/no-such-dir" 2>&1)
lines=$(grep -c "secrex: using the system's libcurl" <<<"$out" || true)
if [ "$lines" != 1 ]; then
  echo "expected one fallback message, got $lines:"
  echo "$out"
  exit 1
fi
grep -q "holds no curl source" <<<"$out" || { echo "the message does not say why: $out"; exit 1; }
grep -q '^SECREX_CURL_LINKED_BUILD:INTERNAL=FALSE' "$work/fallback/CMakeCache.txt" || { echo "not a system build"; exit 1; }

out=$(cmake -S "$source_dir" -B "$work/system" -DSECREX_TESTS=OFF -DSECREX_SYSTEM_CURL=ON 2>&1)
if grep -q "secrex: using the system's libcurl" <<<"$out"; then
  echo "a system build asked for by name should not explain itself: $out"
  exit 1
fi
grep -q '^SECREX_CURL_LINKED_BUILD:INTERNAL=FALSE' "$work/system/CMakeCache.txt" || { echo "not a system build"; exit 1; }
echo ok
