#!/usr/bin/env bash
# checksums.sh DIR: writes DIR/SHA256SUMS for every other file below DIR.
set -euo pipefail
cd "$1"
find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' | xargs sha256sum >SHA256SUMS
