#!/usr/bin/env bash
# ./bench.sh: the speed of a signal request: classifyPattern natively (Google
# Benchmark), then Analysis and Analysis1 of both DLLs under Wine, each against
# a floor and beside the rule built the straightforward way; sorvane-check's
# rows per second, natively and under Wine on a generated 1,000,000-row file,
# with Wine's start and beyond it (best of three runs each), in UTF-8 and in
# UTF-16; and the Python package's ufuncs against numpy, numexpr and a read
# pass, and sorvane.check against pandas.read_csv and sorvane.analyze.
#
# Where 32-bit code runs under qemu (scripts/wine --emulated) a timing of it
# measures the emulator, so there it says so first and times no 32-bit code.
# SORVANE_BENCH_EMULATED=1 takes that path on any machine, as the tests do.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./bench.sh [--list]
Prints the speed figures; --list prints what it would time, and builds and times nothing.
Where 32-bit code runs under qemu it times no 32-bit code (SORVANE_BENCH_EMULATED=1: as if it did)."
. scripts/tool.sh
listing=
case "$#:${1:-}" in
  1:--list) listing=yes; shift ;;
esac
takes_no_arguments bench.sh "$usage" "$@"
rows= rows16=
trap 'rm -f "$rows" "$rows16"' EXIT
stops_on_interrupt bench.sh

scripts/setup.sh >/dev/null
case "${SORVANE_BENCH_EMULATED:-}" in
  '' | 1) ;;
  *) printf 'bench.sh: SORVANE_BENCH_EMULATED is 1 or unset, not %s\n%s\n' "$SORVANE_BENCH_EMULATED" "$usage" >&2; exit 2 ;;
esac
bitnesses=(win32 win64)
if [ -n "${SORVANE_BENCH_EMULATED:-}" ] || scripts/wine --emulated; then
  echo "bench.sh: 32-bit code runs under qemu on this machine, so every 32-bit timing is skipped" \
    "(it would time the emulator); x64 and native code are timed."
  bitnesses=(win64)
fi
cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"

# Each timing prints its heading, and then, unless listing, its figures; a
# blank line parts it from the one before.
headed=
heading() {
  [ -n "$listing" ] || [ -z "$headed" ] || echo
  headed=yes
  echo "== $*"
  [ -z "$listing" ]
}

classify_native() {
  heading "classifyPattern, native ($cpu)" || return 0
  echo "(Debian's libbenchmark calls itself a DEBUG build: that is its own code, not the rule, which is built with -O3.)"
  build/native/signal_rule_bench --benchmark_min_time=0.5 2>/dev/null
}

dll_under_wine() {
  local bits=$1 title="32-bit Sorvane.dll under Wine"
  [ "$bits" = win64 ] && title="x64 Sorvane.dll under 64-bit Wine"
  heading "$title ($cpu)" || return 0
  scripts/wine "build/$bits/bin/sorvane-timing.exe" "build/$bits/bin/Sorvane.dll" \
    "build/$bits/bin/SorvaneStraightforward.dll"
}

checker_native() {
  heading "sorvane-check: reader, rule and writer, native ($cpu)" || return 0
  build/native/checker_bench 2>/dev/null | grep BM_
}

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

checker_under_wine() {
  local bits=$1 width=32
  [ "$bits" = win64 ] && width=64
  heading "$width-bit sorvane-check under Wine, 1,000,000 rows of 65 bytes, best of three ($cpu)" || return 0
  if [ -z "$rows" ]; then
    rows=$(mktemp) rows16=$(mktemp)
    # Prices with six decimals and levels with five: 65 bytes a row.
    { echo lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef
      awk 'BEGIN { for (i = 0; i < 1000000; i++)
        printf "1.%06d,1.%06d,-%d.%05d,-%d.%05d,1.%06d,1.%06d,1.%06d\n",
          i % 999983, (i * 7) % 999983, 10 + i % 80, i % 99991, 10 + (i * 3) % 80, (i * 7) % 99991,
          i % 999979, (i * 5) % 999979, (i * 11) % 999979 }'
    } >"$rows"
    { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$rows"; } >"$rows16"
  fi
  local exe=build/$bits/bin/sorvane-check.exe start whole file
  # Wine's start and end, as a run that reads nothing takes them.
  start=$(least_seconds scripts/wine "$exe" --version)
  for file in "$rows" "$rows16"; do
    whole=$(least_seconds scripts/wine "$exe" "$file")
    awk -v s="$start" -v w="$whole" -v e="$([ "$file" = "$rows" ] && echo UTF-8 || echo UTF-16LE)" 'BEGIN {
      printf "%s: %.2f s, %.2f M rows/s with Wine'"'"'s start (%.2f s, as --version takes it), %.2f M rows/s beyond it\n",
        e, w, 1 / w, s, 1 / (w - s) }'
  done
}

python_package() {
  heading "the sorvane Python package ($cpu)" || return 0
  build/python/bench-venv/bin/python python/bench.py
}

check_against_pandas() {
  heading "sorvane.check against pandas.read_csv + sorvane.analyze ($cpu)" || return 0
  build/python/bench-venv/bin/python python/bench_check.py
}

timings=(classify_native)
for bits in "${bitnesses[@]}"; do timings+=("dll_under_wine $bits"); done
timings+=(checker_native)
for bits in "${bitnesses[@]}"; do timings+=("checker_under_wine $bits"); done
timings+=(python_package check_against_pandas)

if [ -z "$listing" ]; then
  for preset in native "${bitnesses[@]}"; do
    cmake --preset "$preset" >/dev/null
  done
  cmake --build --preset native --target signal_rule_bench checker_bench -j"$(nproc)" >/dev/null
  for preset in "${bitnesses[@]}"; do
    cmake --build --preset "$preset" --target sorvane-timing sorvane-check -j"$(nproc)" >/dev/null
  done
  # The Python package's wheel, installed into a virtual environment of its own.
  python/dist.sh . build/python/bench-dist --wheel
  rm -rf build/python/bench-venv
  /usr/bin/python3 -m venv --system-site-packages build/python/bench-venv
  build/python/bench-venv/bin/python -m pip install -q --no-index --no-cache-dir build/python/bench-dist/*.whl
fi

for timing in "${timings[@]}"; do
  $timing
done
