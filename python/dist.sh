#!/usr/bin/env bash
# python/dist.sh SOURCE OUTDIR [OPTION...]: the Python package from the tree
# SOURCE (a checkout, or an unpacked sdist) into OUTDIR, in place of an
# earlier build's there (nothing else in OUTDIR is touched): its sdist and its
# wheel, the wheel built from the sdist (or the wheel alone with --wheel), by
# Debian's python3 -m build --no-isolation with the OPTIONs (such as
# -Csetup-args=-Dwerror=true). The same bytes from any folder: every time
# stamp is this checkout's last commit's, unless SOURCE_DATE_EPOCH says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage="usage: python/dist.sh SOURCE OUTDIR [python3 -m build option...]"
case "${1:-}" in
  -h | --help) echo "$usage"; exit 0 ;;
esac
if [ "$#" -lt 2 ]; then
  echo "python/dist.sh: name the source tree and the output folder" >&2
  echo "$usage" >&2
  exit 2
fi
source=$1 out=$(realpath -m "$2")
shift 2

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here/.." log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# Built aside, so that OUTDIR loses nothing but an earlier build's package.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source"
/usr/bin/python3 -m build --no-isolation --outdir "$work/dist" "$@" . >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "python/dist.sh: building the package from $source failed" >&2
  exit 1
}
mkdir -p "$out"
rm -f "$out"/sorvane-*.tar.gz "$out"/sorvane-*.whl
mv "$work"/dist/sorvane-* "$out"/
