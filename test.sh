#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs every test: the rule
# natively, then the DLL and the Windows programs under Wine.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
for preset in native win32 win64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$(nproc)"
  ctest --preset "$preset" -j"$(nproc)"
done
