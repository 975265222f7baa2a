#!/usr/bin/env bash
# scripts/qemu_mmap.sh DIR: builds scripts/qemu_mmap.c into
# DIR/lib/i386-linux-gnu/sorvane-mmap.so and an empty
# DIR/lib/x86_64-linux-gnu/sorvane-mmap.so, each where it is missing, older
# than the source or not readable by every user. scripts/wine preloads them
# into Wine under qemu, for whoever runs it: whatever the umask, every file is
# readable and every folder made here traversable by all.
set -euo pipefail
usage="usage: scripts/qemu_mmap.sh DIR  (builds the preload library of scripts/wine into DIR)"
# shellcheck source=scripts/tool.sh
. "$(dirname "$0")/tool.sh"
takes_one_argument "$usage" "$@"
dir=$1
source=$(cd "$(dirname "$0")" && pwd)/qemu_mmap.c
umask 022
building=
trap 'rm -f "$building"' EXIT
for lib in i386-linux-gnu x86_64-linux-gnu; do
  built=$dir/lib/$lib/sorvane-mmap.so
  if [ -e "$built" ] && [ "$built" -nt "$source" ] && [ -n "$(find "$built" -perm -0444)" ]; then
    continue
  fi
  flags=(-m64) libc=()
  [ "$lib" = i386-linux-gnu ] && flags=(-m32) libc=(/usr/lib/i386-linux-gnu/libc.so.6)
  mkdir -p "$dir/lib/$lib"
  chmod a+rx "$dir" "$dir/lib" "$dir/lib/$lib"
  building=$(mktemp "$built.XXXXXX")
  gcc "${flags[@]}" -O2 -fPIC -shared -nostdlib -fno-stack-protector -o "$building" "$source" "${libc[@]}"
  chmod 0755 "$building"
  mv -f "$building" "$built"
done
