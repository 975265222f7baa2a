#!/usr/bin/env bash
# Installs what is missing, builds Sorvane.dll and sorvane-check into dist/,
# and shows the library answering for the sample inputs.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Sorvane sorvane-check -j"$(nproc)"

rm -rf dist
mkdir -p dist
cp build/win32/bin/Sorvane.dll build/win32/bin/sorvane-check.exe mql4/Sorvane.mqh dist/

export WINEPREFIX="$PWD/build/win32/wineprefix"
[ -d "$WINEPREFIX" ] || scripts/wine wineboot --init >/dev/null 2>&1
echo
echo "dist/sorvane-check.exe --label: $(scripts/wine dist/sorvane-check.exe --label)"
echo "dist/sorvane-check.exe samples/signals.csv:"
scripts/wine dist/sorvane-check.exe samples/signals.csv
