#!/usr/bin/env bash
# ./test.sh: installs what is missing, builds every preset and runs every test:
# the rule and the checker natively, again under AddressSanitizer and
# UndefinedBehaviorSanitizer with the fuzzers (the checker's reader, the
# package's kernels), the DLLs and the Windows programs under Wine (the
# 32-bit DLL also built without optimisation), the Python package installed
# from its sdist, with pytest, the helper scripts' choices (./bench.sh under
# qemu, scripts/wine's preload library), then the release steps (./build.sh
# with its label setting, the packages, ./sign.sh).
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./test.sh  (runs every test; takes no arguments)"
. scripts/tool.sh
takes_no_arguments test.sh "$usage" "$@"
stops_on_interrupt test.sh

scripts/setup.sh
# The Python package's tests compare it with both checkers, so it comes last.
export SORVANE_CHECK_X86=$PWD/build/win32/bin/sorvane-check.exe
export SORVANE_CHECK_X64=$PWD/build/win64/bin/sorvane-check.exe
for preset in native sanitize win32 win32-O0 win64; do
  cmake --preset "$preset" -USORVANE_LABEL
  cmake --build --preset "$preset" -j"$(nproc)"
  ctest --preset "$preset" -j"$(nproc)"
done
python/test.sh
tests/scripts_test.sh
tests/release_test.sh
