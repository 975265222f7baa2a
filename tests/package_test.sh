#!/usr/bin/env bash
# package_test.sh MQL4|MQL5 Sorvane.dll Sorvane.mqh
# The terminal package holds exactly the two files, in the data folder's
# layout, byte for byte, and its bytes do not depend on who builds it, when,
# in which time zone or with which file modes.
set -euo pipefail
terminal=$1 dll=$2 mqh=$3
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

"$here/scripts/package.sh" "$work/first.zip" "$terminal" "$dll" "$mqh"

# The same files with other times and modes, packed in another zone and umask.
mkdir "$work/copies"
cp "$dll" "$mqh" "$work/copies/"
chmod 0600 "$work/copies/"*
touch -d '2031-07-04 12:34:56' "$work/copies/"*
(umask 077 && cd "$work" && TZ=Pacific/Kiritimati "$here/scripts/package.sh" second.zip "$terminal" \
  "copies/$(basename "$dll")" "copies/$(basename "$mqh")")
cmp -s "$work/first.zip" "$work/second.zip" || fail "the package bytes depend on how it was built"

entries=$(unzip -Z1 "$work/first.zip" | tr '\n' ' ')
[ "$entries" = "$terminal/Include/Sorvane.mqh $terminal/Libraries/Sorvane.dll " ] ||
  fail "entries are: $entries"
other=MQL4
[ "$terminal" = MQL4 ] && other=MQL5
unzip -Z1 "$work/first.zip" | grep -q "^$other/" && fail "it holds files for $other"

mkdir "$work/out"
unzip -q "$work/first.zip" -d "$work/out"
cmp -s "$dll" "$work/out/$terminal/Libraries/Sorvane.dll" || fail "the DLL differs from the build's"
cmp -s "$mqh" "$work/out/$terminal/Include/Sorvane.mqh" || fail "the include differs from the source"
zipinfo -v "$work/first.zip" | grep 'length of extra field' | grep -qv ' 0 bytes' &&
  fail "an entry carries extra fields"

[ "$failed" -eq 0 ] && echo "the $terminal package holds"
