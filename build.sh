#!/usr/bin/env bash
# Installs what is missing, builds Sorvane.dll and sorvane-check into dist/,
# and shows the library answering for the sample inputs.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target Sorvane sorvane-check -j"$(nproc)"
done

rm -rf dist
mkdir -p dist/x64
cp build/win32/bin/Sorvane.dll build/win32/bin/sorvane-check.exe mql/Sorvane.mqh dist/
cp build/win64/bin/Sorvane.dll dist/x64/
(cd dist && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' |
  xargs sha256sum >SHA256SUMS)

export WINEPREFIX="$PWD/build/win32/wineprefix"
[ -d "$WINEPREFIX" ] || scripts/wine wineboot --init >/dev/null 2>&1
echo
cat dist/SHA256SUMS
echo
echo "dist/sorvane-check.exe --label: $(scripts/wine dist/sorvane-check.exe --label)"
echo "dist/sorvane-check.exe samples/signals.csv:"
scripts/wine dist/sorvane-check.exe samples/signals.csv
