#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the rule
# and the checker natively, again under AddressSanitizer and
# UndefinedBehaviorSanitizer with the checker's fuzzer, the DLLs and the
# Windows programs under Wine, then the release steps (./build.sh with its
# label setting, the packages, ./sign.sh).
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
for preset in native sanitize win32 win64; do
  cmake --preset "$preset" -USORVANE_LABEL
  cmake --build --preset "$preset" -j"$(nproc)"
  ctest --preset "$preset" -j"$(nproc)"
done
tests/release_test.sh
