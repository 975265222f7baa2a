#!/usr/bin/env bash
# The speed of a signal request: classifyPattern natively (Google Benchmark),
# then Analysis and Analysis1 of both DLLs under Wine, each against a floor and
# beside the rule built the straightforward way; then sorvane-check's rows per
# second, natively and whole under Wine on a generated 1,000,000-row file.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh >/dev/null
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset native --target signal_rule_bench checker_bench -j"$(nproc)" >/dev/null
for preset in win32 win64; do
  cmake --build --preset "$preset" --target sorvane-timing sorvane-check -j"$(nproc)" >/dev/null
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

echo
echo "== sorvane-check: reader, rule and writer, native"
build/native/check/checker_bench 2>/dev/null | grep BM_

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
{ echo lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef
  awk 'BEGIN { for (i = 0; i < 1000000; i++)
    printf "1.%04d,1.%04d,-%d.5,-%d.25,1.%04d,1.%04d,1.%04d\n",
      i % 9973, (i * 7) % 9973, 10 + i % 80, 10 + (i * 3) % 80, i % 997, (i * 5) % 997, (i * 11) % 997 }'
} >"$rows"
for bits in 32 64; do
  if [ "$bits" = 32 ]; then
    export WINEPREFIX="$PWD/build/win32/wineprefix"; unset SORVANE_WINE; note=$emulated
    exe=build/win32/bin/sorvane-check.exe
  else
    export WINEPREFIX="$PWD/build/win64/wineprefix" SORVANE_WINE=/usr/lib/wine/wine64; note=
    exe=build/win64/bin/sorvane-check.exe
  fi
  start=$(date +%s.%N)
  scripts/wine "$exe" "$rows" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v b="$bits" -v n="$note" 'BEGIN {
    printf "%s-bit sorvane-check under Wine, 1,000,000 rows: %.2f s, %.2f M rows/s%s\n", b, e - s, 1 / (e - s), n }'
done
