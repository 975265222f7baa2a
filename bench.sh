#!/usr/bin/env bash
# ./bench.sh: the speed of a signal request: classifyPattern natively (Google
# Benchmark), then Analysis and Analysis1 of both DLLs under Wine, each against
# a floor and beside the rule built the straightforward way; sorvane-check's
# rows per second, natively and under Wine on a generated 1,000,000-row file,
# with Wine's start and beyond it (best of three runs each); and the Python
# package's ufuncs against numpy, numexpr and a read pass.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./bench.sh  (prints the speed figures; takes no arguments)"
. scripts/tool.sh
takes_no_arguments bench.sh "$usage" "$@"
rows=
trap 'rm -f "$rows"' EXIT
stops_on_interrupt bench.sh

scripts/setup.sh >/dev/null
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset native --target signal_rule_bench checker_bench -j"$(nproc)" >/dev/null
for preset in win32 win64; do
  cmake --build --preset "$preset" --target sorvane-timing sorvane-check -j"$(nproc)" >/dev/null
done
# The Python package's wheel, installed into a virtual environment of its own.
python/dist.sh . build/python/bench-dist --wheel
rm -rf build/python/bench-venv
/usr/bin/python3 -m venv --system-site-packages build/python/bench-venv
build/python/bench-venv/bin/python -m pip install -q --no-index --no-cache-dir build/python/bench-dist/*.whl

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
emulated=
if scripts/wine --emulated; then
  emulated=" [EMULATED: 32-bit code runs under qemu on this machine; these figures measure the emulator]"
fi

echo "== classifyPattern, native ($cpu)"
echo "(Debian's libbenchmark calls itself a DEBUG build: that is its own code, not the rule, which is built with -O3.)"
build/native/signal/signal_rule_bench --benchmark_min_time=0.5 2>/dev/null

for bits in win32 win64; do
  echo
  if [ "$bits" = win32 ]; then
    echo "== 32-bit Sorvane.dll under Wine ($cpu)$emulated"
  else
    echo "== x64 Sorvane.dll under 64-bit Wine ($cpu)"
  fi
  scripts/wine "build/$bits/bin/sorvane-timing.exe" "build/$bits/bin/Sorvane.dll" \
    "build/$bits/bin/SorvaneStraightforward.dll" |
    if [ "$bits" = win32 ] && [ -n "$emulated" ]; then sed 's/$/  (emulated)/'; else cat; fi
done

echo
echo "== sorvane-check: reader, rule and writer, native"
build/native/check/checker_bench 2>/dev/null | grep BM_

rows=$(mktemp)
{ echo lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef
  awk 'BEGIN { for (i = 0; i < 1000000; i++)
    printf "1.%04d,1.%04d,-%d.5,-%d.25,1.%04d,1.%04d,1.%04d\n",
      i % 9973, (i * 7) % 9973, 10 + i % 80, 10 + (i * 3) % 80, i % 997, (i * 5) % 997, (i * 11) % 997 }'
} >"$rows"
# The least of three runs' seconds for a command, its output discarded.
least_seconds() {
  local best='' start end _
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
for bits in 32 64; do
  exe=build/win32/bin/sorvane-check.exe note=$emulated
  [ "$bits" = 64 ] && exe=build/win64/bin/sorvane-check.exe note=
  # Wine's start and end, as a run that reads nothing takes them.
  start=$(least_seconds scripts/wine "$exe" --version)
  whole=$(least_seconds scripts/wine "$exe" "$rows")
  awk -v s="$start" -v w="$whole" -v b="$bits" -v n="$note" 'BEGIN {
    printf "%s-bit sorvane-check under Wine, 1,000,000 rows: %.2f s, %.2f M rows/s with Wine'"'"'s start (%.2f s, as --version takes it), %.2f M rows/s beyond it%s\n",
      b, w, 1 / w, s, 1 / (w - s), n }'
done

echo
echo "== the sorvane Python package ($cpu)"
build/python/bench-venv/bin/python python/bench.py
