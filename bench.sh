#!/usr/bin/env bash
# The speed of a signal request: classifyPattern natively (Google Benchmark),
# then Analysis and Analysis1 of both DLLs under Wine, each against a floor and
# beside the rule built the straightforward way.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh >/dev/null
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset native --target signal_rule_bench -j"$(nproc)" >/dev/null
for preset in win32 win64; do
  cmake --build --preset "$preset" --target sorvane-timing -j"$(nproc)" >/dev/null
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo "== classifyPattern, native ($cpu)"
echo "(Debian's libbenchmark calls itself a DEBUG build: that is its own code, not the rule, which is built with -O3.)"
build/native/signal/signal_rule_bench --benchmark_min_time=0.5 2>/dev/null

emulated=
if ! /usr/lib/wine/wine --version >/dev/null 2>&1 || [ -e /proc/sys/fs/binfmt_misc/sorvane-i386 ]; then
  emulated=" [EMULATED: 32-bit code runs under qemu on this machine; these figures measure the emulator]"
fi
echo
echo "== 32-bit Sorvane.dll under Wine ($cpu)${emulated}"
export WINEPREFIX="$PWD/build/win32/wineprefix"
[ -d "$WINEPREFIX" ] || scripts/wine wineboot --init >/dev/null 2>&1
scripts/wine build/win32/bin/sorvane-timing.exe build/win32/bin/Sorvane.dll \
  build/win32/bin/SorvanePeer.dll | sed "s/\$/${emulated:+  (emulated)}/"

echo
echo "== x64 Sorvane.dll under 64-bit Wine ($cpu)"
export WINEPREFIX="$PWD/build/win64/wineprefix" SORVANE_WINE=/usr/lib/wine/wine64
[ -d "$WINEPREFIX" ] || scripts/wine wineboot --init >/dev/null 2>&1
scripts/wine build/win64/bin/sorvane-timing.exe build/win64/bin/Sorvane.dll \
  build/win64/bin/SorvanePeer.dll
