#!/usr/bin/env bash
# The speed of a signal request: classifyPattern natively (Google Benchmark),
# then Analysis and Analysis1 through the 32-bit DLL under Wine against a floor.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh >/dev/null
for preset in native win32; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset native --target signal_rule_bench -j"$(nproc)" >/dev/null
cmake --build --preset win32 --target Sorvane sorvane-timing -j"$(nproc)" >/dev/null

echo "== classifyPattern, native"
build/native/signal/signal_rule_bench --benchmark_min_time=0.5
echo
echo "== Sorvane.dll under Wine ($(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
export WINEPREFIX="$PWD/build/win32/wineprefix"
[ -d "$WINEPREFIX" ] || scripts/wine wineboot --init >/dev/null 2>&1
if ! /usr/lib/wine/wine --version >/dev/null 2>&1 || [ -e /proc/sys/fs/binfmt_misc/sorvane-i386 ]; then
  echo "note: 32-bit code runs under qemu's emulator on this machine; the figures are emulated"
fi
scripts/wine build/win32/bin/sorvane-timing.exe build/win32/bin/Sorvane.dll
