#!/usr/bin/env bash
# scripts/fresh_root.sh [RELEASE [COMMAND]]: this checkout's commit, cloned
# into a throwaway Debian root of RELEASE (default trixie, Debian 13) for
# x86-64 that holds nothing beyond apt, and COMMAND run there as root in the
# clone (default: ./build.sh && ./test.sh), as on a fresh machine: its set-up
# installs what it needs from the archive apt here is configured with. Wine's
# 32-bit programs run there as here (natively, or under the qemu that
# scripts/setup.sh registers). Says how long each step took; the root goes
# when it ends, whatever its outcome.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/fresh_root.sh [RELEASE [COMMAND]]  (default: trixie './build.sh && ./test.sh')"
case "${1:-}" in
  -h | --help) echo "$usage"; exit 0 ;;
  -*) printf 'scripts/fresh_root.sh: unknown option %s\n%s\n' "$1" "$usage" >&2; exit 2 ;;
esac
[ "$#" -le 2 ] || { printf 'scripts/fresh_root.sh: too many arguments\n%s\n' "$usage" >&2; exit 2; }
release=${1:-trixie}
command=${2:-./build.sh && ./test.sh}

command -v mmdebstrap >/dev/null || scripts/setup.sh --matrix
# shellcheck source=scripts/debian_root.sh
. scripts/debian_root.sh

work=$(mktemp -d "${TMPDIR:-/var/tmp}/sorvane-fresh-$release.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'echo "scripts/fresh_root.sh: interrupted" >&2; exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
echo "fresh_root: making a Debian $release x86-64 root in $work"
make_debian_root "$release" amd64 ca-certificates "$work/root" >"$work/mmdebstrap.log" || {
  cat "$work/mmdebstrap.log" >&2
  exit 1
}
cp -L /etc/resolv.conf "$work/root/etc/resolv.conf"
git clone -q --no-hardlinks . "$work/root/root/sorvane"
echo "fresh_root: the root took $((SECONDS - started)) s; running: $command"

started=$SECONDS
status=0
in_debian_root "$work/root" TERM=dumb bash -c "cd /root/sorvane && $command" || status=$?
echo "fresh_root: '$command' ended with status $status after $((SECONDS - started)) s"
exit "$status"
