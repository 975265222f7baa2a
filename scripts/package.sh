#!/usr/bin/env bash
# package.sh OUT.zip MQL4|MQL5 Sorvane.dll
# Writes the package a trader installs: README.txt and LICENSE at the top,
# then the data folder's layout, <MQL>/Libraries/Sorvane.dll,
# <MQL>/Include/Sorvane.mqh and <MQL>/Scripts/SorvaneSelfTest.mq4 (.mq5 for
# MQL5). Everything but the DLL comes from this checkout; README.txt is
# mql/README.txt.in filled in for the terminal. The two texts have CRLF line
# ends, for any Notepad. The bytes depend on nothing but those files: entries
# sorted, fixed times in UTC, fixed modes, no directory entries and no extra
# fields (owner ids, extended times).
set -euo pipefail
usage="usage: scripts/package.sh OUT.zip MQL4|MQL5 Sorvane.dll"
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "$usage"
  exit 0
fi
if [ $# -ne 3 ] || { [ "$2" != MQL4 ] && [ "$2" != MQL5 ]; }; then
  echo "$usage" >&2
  exit 2
fi
out=$(realpath -m "$1") terminal=$2 dll=$3
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$terminal" = MQL4 ]; then
  platform="MetaTrader 4" bits=32-bit script=SorvaneSelfTest.mq4 dllsum=Sorvane.dll zip=mt4
else
  platform="MetaTrader 5" bits="64-bit (x64)" script=SorvaneSelfTest.mq5 dllsum=x64/Sorvane.dll zip=mt5
fi
title="Sorvane for $platform"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
entries=(LICENSE README.txt "$terminal/Include/Sorvane.mqh" "$terminal/Libraries/Sorvane.dll"
         "$terminal/Scripts/$script")
mkdir -p "$stage/$terminal/Include" "$stage/$terminal/Libraries" "$stage/$terminal/Scripts"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE"
sed -e "s|@PLATFORM@|$platform|g; s|@UNDERLINE@|${title//?/=}|; s|@TERMINAL@|$terminal|g" \
    -e "s|@BITS@|$bits|g; s|@SCRIPT@|$script|g; s|@DLLSUM@|$dllsum|g" \
    -e "s|@ZIP@|Sorvane-*-$zip.zip|g; s/$/\r/" "$root/mql/README.txt.in" >"$stage/README.txt"
cp "$root/mql/Sorvane.mqh" "$stage/$terminal/Include/Sorvane.mqh"
cp "$root/mql/SorvaneSelfTest.mq4" "$stage/$terminal/Scripts/$script"
cp "$dll" "$stage/$terminal/Libraries/Sorvane.dll"
for entry in "${entries[@]}"; do
  chmod 0644 "$stage/$entry"
  TZ=UTC touch -d '2000-01-01 00:00:00' "$stage/$entry"
done

rm -f "$out"
(cd "$stage" && printf '%s\n' "${entries[@]}" | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$out" -@)
