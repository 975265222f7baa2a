#!/usr/bin/env bash
# ./build.sh: installs what is missing, builds both DLLs, both checkers, both
# terminal packages, the checkers' zip and the Python package's sdist and
# wheel into dist/, and shows the library answering for the sample inputs.
# SORVANE_LABEL=domain ./build.sh builds them with another label; the label
# holds for that build only.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: [SORVANE_LABEL=domain] ./build.sh
Builds dist/: both DLLs, both checkers, both terminal packages, the checkers' zip, the Python sdist
and wheel, SHA256SUMS."
. scripts/tool.sh
takes_no_arguments build.sh "$usage" "$@"
stops_on_interrupt build.sh

scripts/setup.sh
# Release trees of their own, so that the label reaches no other build; an
# unset SORVANE_LABEL clears what an earlier build left in them.
if [ -n "${SORVANE_LABEL+set}" ]; then
  label=("-DSORVANE_LABEL=$SORVANE_LABEL")
else
  label=(-USORVANE_LABEL)
fi
# The release presets' settings, in build/dist/, apart from the presets' own
# trees, which a label given here must not reach.
for bits in win32 win64; do
  cmake --preset "release-$bits" -B "build/dist/$bits" "${label[@]}" >/dev/null
  cmake --build "build/dist/$bits" -j"$(nproc)"
done
version=$(cat build/dist/win32/version.txt)
# The Python package's sdist, and its wheel for Debian's /usr/bin/python3.
python/dist.sh . build/dist/python

rm -rf dist
mkdir -p dist/x64
cp build/dist/win32/bin/Sorvane.dll build/dist/win32/bin/sorvane-check.exe mql/Sorvane.mqh dist/
cp build/dist/win64/bin/Sorvane.dll build/dist/win64/bin/sorvane-check.exe dist/x64/
scripts/package.sh "dist/Sorvane-$version-mt4.zip" MQL4 dist/Sorvane.dll
scripts/package.sh "dist/Sorvane-$version-mt5.zip" MQL5 dist/x64/Sorvane.dll
scripts/package.sh "dist/Sorvane-$version-check.zip" checker dist
cp build/dist/python/sorvane-"$version".tar.gz build/dist/python/sorvane-"$version"-*.whl dist/
scripts/checksums.sh dist

echo
cat dist/SHA256SUMS
echo
dll_label=$(scripts/wine dist/sorvane-check.exe --label)
echo "dist/sorvane-check.exe --label: $dll_label"
echo "dist/sorvane-check.exe samples/signals.csv:"
scripts/wine dist/sorvane-check.exe samples/signals.csv
