#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 or 13 and makes sure
# this machine can run 32-bit Windows programs under Wine; with --matrix, also
# what tests/matrix.sh needs. Safe to run repeatedly: it only installs what is
# missing. Package names are taken from what the configured archive offers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage="usage: scripts/setup.sh [--matrix]  (installs what the build and the tests need;
--matrix: and what tests/matrix.sh needs: mmdebstrap and qemu for arm64)"
matrix=
case "$#:${1:-}" in
  0:) ;;
  1:--matrix) matrix=yes ;;
  1:-h | 1:--help) echo "$usage"; exit 0 ;;
  *) printf 'setup.sh: unknown arguments: %s\n%s\n' "$*" "$usage" >&2; exit 2 ;;
esac

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -q; updated=1; fi
}

# The major version of the clang that is installed, or that the archive
# would install.
clang_major() {
  local depends
  if installed clang; then
    depends=$(dpkg-query -W -f='${Depends}' clang)
  else
    apt_update >&2
    depends=$(apt-cache depends clang | sed -n 's/^ *Depends: //p')
  fi
  grep -o -m1 'clang-[0-9]\+' <<<"$depends" | head -n 1 | cut -d- -f2
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

packages=(cmake make ninja-build g++ git g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest
          libgtest-dev libbenchmark-dev wine wine32:i386 wine64 zip unzip osslsigncode openssl
          clang libfast-float-dev tmux
          # The Python package, for Debian's own /usr/bin/python3, built by
          # meson-python through python3 -m build (which looks for patchelf
          # on Debian 13).
          python3 python3-dev python3-venv python3-numpy python3-pandas python3-pytest
          python3-dask python3-distributed python3-xarray python3-numexpr
          meson pkg-config python3-mesonpy python3-build python3-pip patchelf)
if [ -n "$matrix" ]; then
  # Debian roots of other releases and architectures; arch-test tells which
  # architectures run here.
  packages+=(mmdebstrap arch-test qemu-user-static)
fi

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
# The sanitizers' runtime of the installed clang (libclang-rt-14-dev on
# Debian 12, libclang-rt-19-dev on Debian 13).
major=$(clang_major)
[ -n "$major" ] || { echo "setup: the archive offers no clang" >&2; exit 1; }
installed "libclang-rt-$major-dev" || missing+=("libclang-rt-$major-dev")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  $SUDO apt-get install -y -q "${missing[@]}"
fi

# shellcheck source=scripts/qemu.sh
. "$here/qemu.sh"
misc=$(dirname "$binfmt_entry")

# binfmt_misc, where qemu's user-mode emulator is registered for programs of
# other architectures.
binfmt_mounted() {
  [ -e "$misc/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$misc"
}

# Wine runs 32-bit programs through its i386 loader, which this machine must
# be able to execute. Some virtual machines run no 32-bit x86 code at all;
# there the loader runs under qemu's user-mode emulator, registered with
# binfmt_misc, and scripts/wine preloads scripts/qemu_mmap.c into it, which
# keeps older qemu from taking minutes over each start. Whether 32-bit code
# runs natively or emulated is the probe's word (scripts/qemu.sh), whoever
# registered the emulator.
if [ "$(i386_code)" = none ]; then
  echo "setup: this kernel runs no 32-bit x86 code; using qemu's user-mode emulator"
  qemu_binary() { command -v qemu-i386-static || command -v qemu-i386; }
  if ! qemu_binary >/dev/null; then
    apt_update
    $SUDO apt-get install -y -q qemu-user-static
  fi
  qemu=$(readlink -f "$(qemu_binary)")
  binfmt_mounted
  # An entry of this project's that no longer runs (its emulator gone) goes.
  if [ -e "$binfmt_entry" ]; then echo -1 | $SUDO tee "$binfmt_entry" >/dev/null; fi
  if [ "$(i386_code)" = none ]; then
    # i386 ELF executables and shared objects; F opens the emulator now, so it
    # serves every mount namespace.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":$(basename "$binfmt_entry"):M::$magic:$mask:$qemu:F" | $SUDO tee "$misc/register" >/dev/null
  fi
fi
case "$(i386_code)" in
  none) echo "setup: 32-bit programs still do not run" >&2; exit 1 ;;
  emulated) echo "setup: 32-bit x86 code runs under an emulator here: $(i386_probe_says)" ;;
esac
/usr/lib/wine/wine --version >/dev/null 2>&1 || {
  echo "setup: Wine's 32-bit loader does not start" >&2
  exit 1
}

# tests/matrix.sh's arm64 root runs under qemu, registered with binfmt_misc
# as Debian's qemu-user-static describes it (its F flag: in every root too).
if [ -n "$matrix" ] && ! arch-test arm64 >/dev/null 2>&1; then
  binfmt_mounted
  if ! [ -e "$misc/qemu-aarch64" ]; then
    $SUDO tee "$misc/register" </usr/lib/binfmt.d/qemu-aarch64.conf >/dev/null
  fi
  arch-test arm64 >/dev/null || { echo "setup: arm64 programs do not run under qemu here" >&2; exit 1; }
fi
