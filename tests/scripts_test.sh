#!/usr/bin/env bash
# The helper scripts' choices that this machine alone would not show:
# ./bench.sh times no 32-bit code where it would run under qemu, and says so
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $name"; failed=$((failed + 1)); fi
}

# What ./bench.sh would time: its headings, as --list prints them.
SORVANE_BENCH_EMULATED=1 ./bench.sh --list >"$work/emulated" 2>&1 || true
check "bench.sh under qemu says first that it skips 32-bit timings" \
  bash -c "head -n 1 '$work/emulated' | grep -q '32-bit code runs under qemu.*every 32-bit timing is skipped'"
check "and times no 32-bit code" bash -c "! grep '^==' '$work/emulated' | grep -q '32-bit'"
check "but times the x64 DLL, both native benchmarks, the x64 checker and the Python package" \
  bash -c "[ \"\$(grep -c -e '^== x64 Sorvane.dll' -e '^== classifyPattern' -e '^== sorvane-check: .*native' \
                  -e '^== 64-bit sorvane-check' -e '^== the sorvane Python package' '$work/emulated')\" = 5 ]"
./bench.sh --list >"$work/here" 2>&1 || true
if scripts/wine --emulated; then
  check "bench.sh here, under qemu, skips 32-bit timings" cmp -s "$work/emulated" "$work/here"
else
  check "bench.sh where 32-bit code runs natively says nothing of qemu" \
    bash -c "! grep -q qemu '$work/here'"
  check "and times both 32-bit DLL and checker" \
    bash -c "[ \"\$(grep -c -e '^== 32-bit Sorvane.dll' -e '^== 32-bit sorvane-check' '$work/here')\" = 2 ]"
fi
check "bench.sh refuses SORVANE_BENCH_EMULATED=yes" \
  bash -c "SORVANE_BENCH_EMULATED=yes ./bench.sh --list 2>&1 >/dev/null | grep -q 'is 1 or unset, not yes'"

echo "scripts: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
