# Sourced by scripts/setup.sh and scripts/wine: where this kernel runs no
# 32-bit x86 code, setup.sh registers qemu for i386 programs under this
# binfmt_misc entry, and its presence is what marks the machine as emulating.
binfmt_entry=/proc/sys/fs/binfmt_misc/sorvane-i386
emulated() { [ -e "$binfmt_entry" ]; }
