#!/usr/bin/env bash
# checksums.sh DIR: writes DIR/SHA256SUMS for every other file below DIR.
set -euo pipefail
usage="usage: scripts/checksums.sh DIR  (writes DIR/SHA256SUMS)"
case "$#:${1:-}" in
  1:-h | 1:--help) echo "$usage"; exit 0 ;;
  1:*) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
cd "$1"
find . -type f ! -name SHA256SUMS -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum >SHA256SUMS
