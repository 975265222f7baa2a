#!/usr/bin/env bash
# tests/matrix.sh: the Python package's tests where its users are. Builds the
# sdist here, then, in Debian roots and on this machine at once, installs it
# into a fresh virtual environment and runs python/tests (python/test.sh
# --sdist), and ends with one table: each environment, its Python, numpy,
# pandas and compiler, and its tests passed or failed. Exits 1 when any
# failed.
#
# The roots are made with mmdebstrap from the Debian archive that apt is
# configured with here, one per release and architecture, and kept in
# SORVANE_MATRIX_CACHE (default /var/cache/sorvane-matrix) for every checkout
# on this machine; a root is made again when its recipe below changes. A run
# reads a root through an overlay of its own, in mount and process
# namespaces of its own, so nothing stays mounted or running after it, and
# runs from other checkouts at the same time share the roots. The arm64 root
# runs under qemu's user-mode emulator (scripts/setup.sh --matrix registers
# it). Each environment's whole output lands in build/matrix/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

usage="usage: tests/matrix.sh  (the Python package's tests on Debian 13 amd64 with GCC and with
clang, Debian 13 arm64 under qemu, and this machine; takes no arguments)"
. scripts/tool.sh
takes_no_arguments tests/matrix.sh "$usage" "$@"

# name, root (release:architecture), compiler (the package that brings it),
# title; "host" is this machine, as it is.
environments=(
  "host           host          g++   this machine: $(. /etc/os-release && echo "Debian $VERSION_ID") $(dpkg --print-architecture), GCC"
  "debian13-gcc   trixie:amd64  g++   Debian 13 amd64, GCC"
  "debian13-clang trixie:amd64  clang Debian 13 amd64, clang"
  "debian13-arm64 trixie:arm64  g++   Debian 13 arm64 (qemu), GCC"
)
# What every root holds: Debian's Python and the libraries the package's
# tests use, and what builds the package.
root_packages=(python3 python3-dev python3-venv python3-pip python3-numpy python3-pandas
               python3-dask python3-distributed python3-xarray python3-numexpr python3-pytest
               python3-mesonpy python3-build meson ninja-build pkg-config patchelf
               libfast-float-dev git binutils)
# Changing this makes every root again.
recipe_version=1

cache=${SORVANE_MATRIX_CACHE:-/var/cache/sorvane-matrix}
run=
jobs=()
# Starts a command in the background in a process group of its own, which
# cleanup ends whole (the namespaces' first processes end with it).
start() {
  set -m
  "$@" </dev/null &
  set +m
  jobs+=($!)
}
cleanup() {
  local pid alive _
  for pid in "${jobs[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    alive=
    for pid in "${jobs[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=yes; done
    [ -n "$alive" ] || break
    sleep 1
  done
  for pid in "${jobs[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$run" ] || rm -rf "$run"
}
trap cleanup EXIT
trap 'echo "tests/matrix.sh: interrupted" >&2; exit 130' INT
trap 'exit 143' TERM

scripts/setup.sh --matrix
# shellcheck source=scripts/debian_root.sh
. scripts/debian_root.sh

# The packages of a root: the common ones and its environments' compilers.
packages_of() {
  local root=$1 name where compiler title list=("${root_packages[@]}")
  for entry in "${environments[@]}"; do
    read -r name where compiler title <<<"$entry"
    [ "$where" = "$root" ] && list+=("$compiler")
  done
  printf '%s\n' "${list[@]}" | sort -u | paste -sd, -
}

# The recipe of a root, and the folder it is kept in, named by the recipe.
recipe_of() {
  echo "recipe $recipe_version; release ${1%:*}; architecture ${1#*:}; packages $(packages_of "$1")"
}
folder_of() {
  echo "$cache/${1%:*}-${1#*:}-$(recipe_of "$1" | sha256sum | cut -c1-16)"
}

# Makes the root of this recipe unless it is there, holding the lock on
# file descriptor $2 shared once it is: runs read it together, and a run that
# makes it waits for them and they for it. Roots of an earlier recipe go, once
# no run holds them.
make_root() {
  local root=$1 lock=$2 folder release=${1%:*} arch=${1#*:}
  folder=$(folder_of "$root")
  flock -n -s "$lock" || {
    echo "matrix: waiting for another run, which is making the Debian root $release $arch"
    flock -s "$lock"
  }
  [ -d "$folder" ] && return 0
  flock -x "$lock"
  if [ ! -d "$folder" ]; then
    local old
    for old in "$cache/$release-$arch"-*.lock; do
      [ "$old" != "$folder.lock" ] && [ -e "$old" ] || continue
      ( flock -n -x 9 && rm -rf "${old%.lock}" "${old%.lock}".{building,log} "$old" ) 9<"$old" || true
    done
    echo "matrix: making the Debian root $release $arch (once; kept in $cache)"
    rm -rf "$folder.building"
    local started=$SECONDS
    make_debian_root "$release" "$arch" "$(packages_of "$root")" "$folder.building" >"$folder.log" || {
      cat "$folder.log" >&2
      echo "tests/matrix.sh: making the root $release $arch failed" >&2
      rm -rf "$folder.building"
      return 1
    }
    recipe_of "$root" >"$folder.building/.sorvane-recipe"
    mv "$folder.building" "$folder"
    echo "matrix: made the Debian root $release $arch in $((SECONDS - started)) s"
  fi
  flock -s "$lock"
}

mkdir -p "$cache" build/matrix
run=$(mktemp -d "$cache/run.XXXXXX")

# The package's sdist, built once here for every environment.
python/dist.sh . "$run/sdist" --sdist
sdist=$(echo "$run"/sdist/sorvane-*.tar.gz)

# This checkout as it is (its commit, and its files as they are now), for an
# environment to build and test in.
copy_checkout() {
  git clone -q --no-hardlinks "$repo" "$1"
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -c --ignore-failed-read 2>/dev/null |
    tar -x -C "$1"
  git ls-files -z --deleted | (cd "$1" && xargs -0 -r rm -f)
}

# What an environment reports first, for the table: Python, numpy, pandas and
# the compiler, each its version.
cat >"$run/versions.sh" <<'EOF_VERSIONS'
/usr/bin/python3 -c 'import platform, numpy, pandas
print("versions:", platform.python_version(), numpy.__version__, pandas.__version__, end=" ")'
if "$CXX" --version | grep -q clang; then
  echo "clang $("$CXX" -dumpversion)"
else
  echo "GCC $("$CXX" -dumpfullversion)"
fi
EOF_VERSIONS

# Runs the package's tests in one environment; its output goes to its log.
run_environment() {
  local name=$1 where=$2 compiler=$3
  local log=$repo/build/matrix/$name.log
  local cxx=c++ cc=cc
  [ "$compiler" = clang ] && cxx=clang++ cc=clang
  if [ "$where" = host ]; then
    (export CXX=$cxx CC=$cc && bash "$run/versions.sh" && python/test.sh --sdist "$sdist") >"$log" 2>&1
    return
  fi
  local dir=$run/$name folder
  folder=$(folder_of "$where")
  mkdir -p "$dir/upper" "$dir/work" "$dir/root"
  copy_checkout "$dir/upper/sorvane"
  mkdir -p "$dir/upper/sdist"
  cp "$sdist" "$run/versions.sh" "$dir/upper/sdist/"
  DEBIAN_ROOT_OVERLAY="$folder $dir/upper $dir/work" in_debian_root "$dir/root" CC="$cc" CXX="$cxx" \
    bash -c "cd /sorvane && bash /sdist/versions.sh && python/test.sh --sdist /sdist/$(basename "$sdist")" \
    >"$log" 2>&1
}

# The roots, each made by one job at once; the locks stay held to the end.
declare -A locks=()
for entry in "${environments[@]}"; do
  read -r name where compiler title <<<"$entry"
  [ "$where" = host ] || [ -n "${locks[$where]:-}" ] && continue
  folder=$(folder_of "$where")
  exec {fd}>>"$folder.lock"
  locks[$where]=$fd
done
for where in "${!locks[@]}"; do start make_root "$where" "${locks[$where]}"; done
for pid in "${jobs[@]}"; do wait "$pid" || exit 1; done
jobs=()

started=$SECONDS
for entry in "${environments[@]}"; do
  read -r name where compiler title <<<"$entry"
  rm -f "build/matrix/$name.log"
  start run_environment "$name" "$where" "$compiler"
done
echo "matrix: running the package's tests in ${#environments[@]} environments at once (logs in build/matrix/)"
declare -A status=()
i=0
for entry in "${environments[@]}"; do
  read -r name _ <<<"$entry"
  if wait "${jobs[$i]}"; then status[$name]=0; else status[$name]=$?; fi
  i=$((i + 1))
done
jobs=()
echo "matrix: the environments took $((SECONDS - started)) s"

# The table, then each failed test by environment.
failed=0 total_passed=0 total_failed=0 total_skipped=0
table=$(
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' environment Python numpy pandas compiler result
  for entry in "${environments[@]}"; do
    read -r name where compiler title <<<"$entry"
    log=build/matrix/$name.log
    read -r _ python numpy pandas cxx cxx_version < <(grep -m1 '^versions: ' "$log" || echo "versions: ? ? ? ? ?")
    summary=$(grep -E '^=*[ ]*[0-9]+ (passed|failed|skipped|error)' "$log" | tail -n 1 | sed -E 's/^=+ //; s/ in [0-9.]+s.*$//')
    if [ "${status[$name]}" -eq 0 ]; then result="passed: $summary"; else result="FAILED: ${summary:-before the tests ran}"; fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$title" "$python" "$numpy" "$pandas" "$cxx $cxx_version" "$result"
  done
)
echo
column -t -s $'\t' <<<"$table"
for entry in "${environments[@]}"; do
  read -r name where compiler title <<<"$entry"
  log=build/matrix/$name.log
  summary=$(grep -E '^=*[ ]*[0-9]+ (passed|failed|skipped|error)' "$log" | tail -n 1 || true)
  failures=0
  for kind in passed failed skipped error; do
    n=$(grep -oE "[0-9]+ $kind" <<<"$summary" | cut -d' ' -f1 || true)
    case "$kind" in
      passed) total_passed=$((total_passed + ${n:-0})) ;;
      failed | error) failures=$((failures + ${n:-0})) ;;
      skipped) total_skipped=$((total_skipped + ${n:-0})) ;;
    esac
  done
  # An environment that failed before its tests counts as one failure.
  [ "${status[$name]}" -eq 0 ] || [ "$failures" -gt 0 ] || failures=1
  total_failed=$((total_failed + failures))
  [ "${status[$name]}" -eq 0 ] && continue
  failed=$((failed + 1))
  echo
  echo "$title: failed (build/matrix/$name.log)"
  if grep -qE '^(FAILED|ERROR) ' "$log"; then
    grep -E '^(FAILED|ERROR) ' "$log" | cut -c1-200
  else
    tail -n 15 "$log"
  fi
done
echo
echo "matrix: $total_passed passed, $total_failed failed, $total_skipped skipped"
[ "$failed" -eq 0 ]
