# Sourced by scripts/setup.sh and scripts/wine: whether this machine runs
# 32-bit x86 code itself, judged by what runs, whoever registered a handler
# for it. scripts/i386_probe.c, built into build/i386-probe on first use,
# tries the two things the 32-bit tests need of the processor (a
# floating-point trap, and a thread-local descriptor for each of two threads)
# that qemu's user-mode emulator does not give.
qemu_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The binfmt_misc entry under which setup.sh registers qemu for i386 programs
# where nothing else runs them.
binfmt_entry=/proc/sys/fs/binfmt_misc/sorvane-i386

# The probe's path, built again when its source is newer.
i386_probe() {
  local built=$qemu_root/build/i386-probe/i386-probe
  if ! [ -x "$built" ] || ! [ "$built" -nt "$qemu_root/scripts/i386_probe.c" ]; then
    # Runnable by every user, whatever the umask, as scripts/wine is.
    mkdir -p "$(dirname "$built")"
    chmod a+rx "$(dirname "$built")"
    local building
    building=$(mktemp "$built.XXXXXX")
    gcc -m32 -msse2 -O2 -static -nostdlib -ffreestanding -fno-stack-protector -fno-pie -no-pie \
      -o "$building" "$qemu_root/scripts/i386_probe.c"
    chmod 0755 "$building"
    mv -f "$building" "$built"
  fi
  echo "$built"
}

# What the probe says: "native", or "emulated: " and what the processor
# would give that this machine does not.
i386_probe_says() {
  local probe
  probe=$(i386_probe) && "$probe" 2>/dev/null || true
}

# "native" where the processor runs 32-bit x86 code itself, "emulated" where
# something else runs it, "none" where nothing does.
i386_code() {
  case "$(i386_probe_says)" in
    native) echo native ;;
    emulated*) echo emulated ;;
    *) echo none ;;
  esac
}

emulated() { [ "$(i386_code)" = emulated ]; }

# The emulator that runs i386 programs here, by its own first line of
# --version: the interpreter of the binfmt_misc entry that takes i386
# executables (this project's or another), or "an emulator" where none shows.
i386_emulator() {
  local entry interpreter
  for entry in "$binfmt_entry" /proc/sys/fs/binfmt_misc/*; do
    [ -f "$entry" ] && grep -qx enabled "$entry" 2>/dev/null || continue
    grep -qx 'magic 7f454c4601010100000000000000000002000300' "$entry" || continue
    interpreter=$(sed -n 's/^interpreter //p' "$entry")
    interpreter=$(readlink -f "$interpreter") || continue
    "$interpreter" --version 2>/dev/null | head -n 1 && return 0
  done
  echo "an emulator"
}
