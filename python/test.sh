#!/usr/bin/env bash
# python/test.sh: the Python package's tests. Builds its sdist and wheel into
# build/python/dist (warnings as errors), installs the sdist into a fresh
# virtual environment, build/python/venv, that takes numpy, pandas and dask
# from Debian, and runs pytest there on the installed package. The tests
# compare it with the checkers that SORVANE_CHECK_X86 and SORVANE_CHECK_X64
# name, when set.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: python/test.sh  (builds, installs and tests the Python package; takes no arguments)"
. scripts/tool.sh
takes_no_arguments python/test.sh "$usage" "$@"

werror=setup-args=-Dwerror=true
python/dist.sh . build/python/dist --config-setting="$werror"
rm -rf build/python/venv
/usr/bin/python3 -m venv --system-site-packages build/python/venv
build/python/venv/bin/python -m pip install -q --no-index --no-cache-dir --no-build-isolation \
  --config-settings="$werror" build/python/dist/sorvane-*.tar.gz
SORVANE_DIST_DIR=$PWD/build/python/dist PYTHONDONTWRITEBYTECODE=1 \
  build/python/venv/bin/python -m pytest -q -p no:cacheprovider python/tests
