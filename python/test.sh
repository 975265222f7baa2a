#!/usr/bin/env bash
# python/test.sh: the Python package's tests. Builds its sdist and wheel into
# build/python/dist (warnings as errors), installs the sdist into a fresh
# virtual environment, build/python/venv, that takes numpy, pandas and dask
# from Debian, and runs pytest there on the installed package. The tests
# compare it with the checkers that SORVANE_CHECK_X86 and SORVANE_CHECK_X64
# name, when set. With --sdist FILE it installs FILE, an sdist built
# elsewhere (tests/matrix.sh builds one on the host for every Debian root),
# in place of its own, which the packaging tests still compare with.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: python/test.sh [--sdist FILE]  (builds, installs and tests the Python package)"
sdist=
case "$#:${1:-}" in
  0:) ;;
  2:--sdist) sdist=$(realpath -e -- "$2") ;;
  1:-h | 1:--help) echo "$usage"; exit 0 ;;
  *) printf 'python/test.sh: unknown arguments: %s\n%s\n' "$*" "$usage" >&2; exit 2 ;;
esac

werror=setup-args=-Dwerror=true
python/dist.sh . build/python/dist --config-setting="$werror"
[ -n "$sdist" ] || sdist=$(echo build/python/dist/sorvane-*.tar.gz)
rm -rf build/python/venv
/usr/bin/python3 -m venv --system-site-packages build/python/venv
build/python/venv/bin/python -m pip install -q --no-index --no-cache-dir --no-build-isolation \
  --config-settings="$werror" "$sdist"
SORVANE_DIST_DIR=$PWD/build/python/dist PYTHONDONTWRITEBYTECODE=1 \
  build/python/venv/bin/python -m pytest -q -p no:cacheprovider python/tests
