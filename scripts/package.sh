#!/usr/bin/env bash
# package.sh OUT.zip MQL4|MQL5 Sorvane.dll Sorvane.mqh
# Writes the package a trader unzips into the terminal's data folder:
# <MQL>/Include/Sorvane.mqh and <MQL>/Libraries/Sorvane.dll. The bytes depend
# on nothing but the two files: entries sorted, fixed times in UTC, fixed
# modes, no directory entries and no extra fields (owner ids, extended times).
set -euo pipefail
usage="usage: scripts/package.sh OUT.zip MQL4|MQL5 Sorvane.dll Sorvane.mqh"
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "$usage"
  exit 0
fi
if [ $# -ne 4 ] || { [ "$2" != MQL4 ] && [ "$2" != MQL5 ]; }; then
  echo "$usage" >&2
  exit 2
fi
out=$(realpath -m "$1") terminal=$2 dll=$3 mqh=$4

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$terminal/Include" "$stage/$terminal/Libraries"
cp "$mqh" "$stage/$terminal/Include/Sorvane.mqh"
cp "$dll" "$stage/$terminal/Libraries/Sorvane.dll"
chmod 0644 "$stage/$terminal/Include/Sorvane.mqh" "$stage/$terminal/Libraries/Sorvane.dll"
TZ=UTC touch -d '2000-01-01 00:00:00' "$stage/$terminal/Include/Sorvane.mqh" \
  "$stage/$terminal/Libraries/Sorvane.dll"

rm -f "$out"
(cd "$stage" && printf '%s\n' "$terminal/Include/Sorvane.mqh" "$terminal/Libraries/Sorvane.dll" |
  TZ=UTC zip -q -X -D -9 "$out" -@)
