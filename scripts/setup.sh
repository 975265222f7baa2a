#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and makes sure this
# machine can run 32-bit Windows programs under Wine. Safe to run repeatedly:
# it only installs what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage="usage: scripts/setup.sh  (installs what the build and the tests need)"
# shellcheck source=scripts/tool.sh
. "$here/tool.sh"
takes_no_arguments setup.sh "$usage" "$@"

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

packages=(cmake make ninja-build g++ git g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest
          libgtest-dev libbenchmark-dev wine wine32:i386 wine64 zip unzip osslsigncode openssl
          clang libclang-rt-14-dev libfast-float-dev tmux
          # The Python package, for Debian's own /usr/bin/python3, built by
          # meson-python through python3 -m build.
          python3 python3-dev python3-venv python3-numpy python3-pandas python3-pytest
          python3-dask python3-distributed python3-xarray python3-numexpr
          meson pkg-config python3-mesonpy python3-build python3-pip)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -q; updated=1; fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  $SUDO apt-get install -y -q "${missing[@]}"
fi

# Wine runs 32-bit programs through its i386 loader, which the kernel must be
# able to execute. Some virtual machines run no 32-bit x86 code at all; there
# the loader runs under qemu's user-mode emulator, registered with binfmt_misc,
# and scripts/wine preloads scripts/qemu_mmap.c into it, which keeps older
# qemu from taking minutes over each start.
i386_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

if ! i386_runs; then
  echo "setup: this kernel runs no 32-bit x86 code; using qemu's user-mode emulator"
  qemu_binary() { command -v qemu-i386-static || command -v qemu-i386; }
  if ! qemu_binary >/dev/null; then
    apt_update
    $SUDO apt-get install -y -q qemu-user-static
  fi
  qemu=$(readlink -f "$(qemu_binary)")

  # shellcheck source=scripts/qemu.sh
  . "$here/qemu.sh"
  misc=$(dirname "$binfmt_entry")
  [ -e "$misc/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$misc"
  if emulated && ! grep -qx "interpreter $qemu" "$binfmt_entry"; then
    echo -1 | $SUDO tee "$binfmt_entry" >/dev/null
  fi
  if ! emulated; then
    # i386 ELF executables and shared objects; F opens the emulator now, so it
    # serves every mount namespace.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":$(basename "$binfmt_entry"):M::$magic:$mask:$qemu:F" | $SUDO tee "$misc/register" >/dev/null
  fi
  i386_runs || { echo "setup: 32-bit programs still do not run" >&2; exit 1; }
fi
