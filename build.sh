#!/usr/bin/env bash
# Installs what is missing, builds both DLLs, both checkers and both terminal
# packages into dist/, and shows the library answering for the sample inputs.
# SORVANE_LABEL=domain ./build.sh builds everything with another label.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
# An unset SORVANE_LABEL clears whatever an earlier build left in the cache,
# so the default comes back.
if [ -n "${SORVANE_LABEL+set}" ]; then
  label=("-DSORVANE_LABEL=$SORVANE_LABEL")
else
  label=(-USORVANE_LABEL)
fi
for preset in win32 win64; do
  cmake --preset "$preset" "${label[@]}" >/dev/null
  cmake --build --preset "$preset" --target Sorvane sorvane-check -j"$(nproc)"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)

rm -rf dist
mkdir -p dist/x64
cp build/win32/bin/Sorvane.dll build/win32/bin/sorvane-check.exe mql/Sorvane.mqh dist/
cp build/win64/bin/Sorvane.dll build/win64/bin/sorvane-check.exe dist/x64/
scripts/package.sh "dist/Sorvane-$version-mt4.zip" MQL4 dist/Sorvane.dll dist/Sorvane.mqh
scripts/package.sh "dist/Sorvane-$version-mt5.zip" MQL5 dist/x64/Sorvane.dll dist/Sorvane.mqh
scripts/checksums.sh dist

export WINEPREFIX="$PWD/build/win32/wineprefix"
[ -d "$WINEPREFIX" ] || scripts/wine wineboot --init >/dev/null 2>&1
echo
cat dist/SHA256SUMS
echo
echo "dist/sorvane-check.exe --label: $(scripts/wine dist/sorvane-check.exe --label)"
echo "dist/sorvane-check.exe samples/signals.csv:"
scripts/wine dist/sorvane-check.exe samples/signals.csv
