#!/usr/bin/env bash
# i386_probe_test.sh [--under-qemu]: the probe that tells whether 32-bit x86
# code runs on the processor or under an emulator (scripts/qemu.sh), which
# decides where the suites ending in OnTheProcessor run. Run here it gives one
# of its two words; run by qemu-i386 it says "emulated" (skipped, status 77,
# where no qemu-i386 is installed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/qemu.sh
. "$root/scripts/qemu.sh"
probe=$(i386_probe)

if [ "${1:-}" = --under-qemu ]; then
  qemu=$(command -v qemu-i386-static || command -v qemu-i386) || {
    echo "Skipped: no qemu-i386 here (tests/matrix.sh's set-up installs it)"
    exit 77
  }
  said=$("$qemu" "$probe") && status=0 || status=$?
else
  said=$("$probe") && status=0 || status=$?
fi
echo "the probe says: $said (status $status)"
case "$status:$said" in
  0:native | "1:emulated: "*) ;;
  *) echo "FAIL: expected native (0) or emulated: ... (1)"; exit 1 ;;
esac
if [ "${1:-}" = --under-qemu ]; then
  [ "$status" -eq 1 ] || { echo "FAIL: qemu-i386 ran the probe, which said it runs on the processor"; exit 1; }
else
  # scripts/wine judges by the same probe.
  wine_says=0
  if "$root/scripts/wine" --emulated; then wine_says=1; fi
  [ "$wine_says" -eq "$status" ] || { echo "FAIL: scripts/wine --emulated disagrees"; exit 1; }
fi
echo "OK"
