#!/usr/bin/env bash
# The helper scripts' choices that this machine alone would not show:
# ./bench.sh times no 32-bit code where it would run under qemu, and says so
# first; the preload library that scripts/wine builds for qemu is readable by
# every user, whatever the umask of whoever built it.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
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

# The preload library built under the umasks that left it unreadable by
# others (066 gave 0711), as a user that did not build it loads it.
as_nobody() { runuser -u nobody -- env LD_LIBRARY_PATH="$1/\$LIB" LD_PRELOAD=sorvane-mmap.so "${@:2}"; }
preloads() {
  local out
  out=$(as_nobody "$@" 2>&1 >/dev/null) && ! grep -q 'cannot be preloaded' <<<"$out"
}
for mask in 066 077 027; do
  shim=$work/umask-$mask/qemu-mmap
  (umask "$mask" && scripts/qemu_mmap.sh "$shim")
  check "under umask $mask, every file is readable by all" \
    bash -c "[ -z \"\$(find '$work/umask-$mask' -type f ! -perm -0444)\" ] && [ -n \"\$(find '$shim' -type f)\" ]"
  check "under umask $mask, every folder is traversable by all" \
    bash -c "[ -z \"\$(find '$work/umask-$mask' -type d ! -perm -0111)\" ]"
  if [ "$(id -u)" -eq 0 ]; then
    check "under umask $mask, another user preloads it into a 32-bit program" \
      preloads "$shim" /usr/lib/wine/wine --version
    check "under umask $mask, and into a 64-bit one" preloads "$shim" /bin/true
  fi
done
[ "$(id -u)" -eq 0 ] || echo "SKIP: loading the preload library as another user needs root"
# One left unreadable by an earlier build is built again.
shim=$work/old/qemu-mmap
scripts/qemu_mmap.sh "$shim"
chmod 0711 "$shim/lib/i386-linux-gnu/sorvane-mmap.so"
scripts/qemu_mmap.sh "$shim"
check "a preload library left unreadable by others is built again" \
  [ -n "$(find "$shim/lib/i386-linux-gnu/sorvane-mmap.so" -perm -0444)" ]

echo "scripts: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
