#!/usr/bin/env bash
# package_test.sh MQL4|MQL5 Sorvane.dll
# The terminal package holds exactly its five files: README.txt and LICENSE,
# then the DLL, the include file and the self-test script in the data
# folder's layout, byte for byte, the two texts with CRLF line ends and the
# README filled in for this terminal. Its bytes do not depend on who builds it,
# where, when, in which time zone or with which file modes.
set -euo pipefail
terminal=$1 dll=$2
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

"$here/scripts/package.sh" "$work/first.zip" "$terminal" "$dll"

# The same files elsewhere, with other times and modes, packed in another
# zone and umask.
mkdir -p "$work/tree/mql"
cp -r "$here/scripts" "$work/tree/"
cp "$here/LICENSE" "$work/tree/"
cp "$here"/mql/* "$work/tree/mql/"
cp "$dll" "$work/copy.dll"
chmod 0600 "$work/copy.dll" "$work/tree/LICENSE" "$work/tree/mql/"*
touch -d '2031-07-04 12:34:56' "$work/copy.dll" "$work/tree/LICENSE" "$work/tree/mql/"*
(umask 077 && cd "$work" && TZ=Pacific/Kiritimati tree/scripts/package.sh second.zip "$terminal" copy.dll)
cmp -s "$work/first.zip" "$work/second.zip" || fail "the package bytes depend on how it was built"

script=SorvaneSelfTest.mq4 other=MQL5
[ "$terminal" = MQL5 ] && script=SorvaneSelfTest.mq5 other=MQL4
entries=$(unzip -Z1 "$work/first.zip" | tr '\n' ' ')
expected="LICENSE $terminal/Include/Sorvane.mqh $terminal/Libraries/Sorvane.dll $terminal/Scripts/$script README.txt "
[ "$entries" = "$expected" ] || fail "entries are: $entries"

mkdir "$work/out"
unzip -q "$work/first.zip" -d "$work/out"
out=$work/out
cmp -s "$dll" "$out/$terminal/Libraries/Sorvane.dll" || fail "the DLL differs from the build's"
cmp -s "$here/mql/Sorvane.mqh" "$out/$terminal/Include/Sorvane.mqh" ||
  fail "the include differs from the source"
cmp -s "$here/mql/SorvaneSelfTest.mq4" "$out/$terminal/Scripts/$script" ||
  fail "the self-test script differs from the source"
for text in LICENSE README.txt; do
  [ "$(grep -c $'\r$' "$out/$text")" = "$(wc -l <"$out/$text")" ] ||
    fail "$text has lines without CRLF"
done
tr -d '\r' <"$out/LICENSE" | cmp -s - "$here/LICENSE" || fail "LICENSE differs from the source"
readme=$(tr -d '\r' <"$out/README.txt")
grep -q '@' <<<"$readme" && fail "README.txt has a placeholder left: $(grep '@' <<<"$readme")"
grep -q "$other" <<<"$readme" && fail "README.txt names $other"
for wanted in "$terminal/Libraries/Sorvane.dll" "$terminal/Scripts/$script" "Allow DLL imports" \
  "SHA256SUMS" "Analysis1" "GetStop" "EAcomment" "coding" "MIT"; do
  grep -qF "$wanted" <<<"$readme" || fail "README.txt does not say $wanted"
done
zipinfo -v "$work/first.zip" | grep 'length of extra field' | grep -qv ' 0 bytes' &&
  fail "an entry carries extra fields"

[ "$failed" -eq 0 ] && echo "the $terminal package holds"
