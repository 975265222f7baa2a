#!/usr/bin/env bash
# checksums.sh DIR: writes DIR/SHA256SUMS for every other file below DIR.
set -euo pipefail
usage="usage: scripts/checksums.sh DIR  (writes DIR/SHA256SUMS)"
# shellcheck source=scripts/tool.sh
. "$(dirname "$0")/tool.sh"
takes_one_argument "$usage" "$@"
cd "$1"
find . -type f ! -name SHA256SUMS -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum >SHA256SUMS
