# shellcheck shell=bash
# Sourced by tests/matrix.sh and scripts/fresh_root.sh: Debian roots made
# with mmdebstrap from the Debian archive that apt here is configured with,
# and commands run in them, in mount and process namespaces of their own, so
# that nothing stays mounted or running after them.

# The repository of apt's configured Debian archive (main: the one of a suite
# with no dash) or of its security archive (security: of a suite ending in
# -security); nothing where none is configured.
debian_archive() {
  # shellcheck disable=SC2016 # apt's own placeholders
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk -v want="$1" '($2 ~ /-security$/) == (want == "security") && (want == "security" || $2 !~ /-/) { print $1; exit }'
}

# make_debian_root RELEASE ARCH PACKAGES TARGET: a root of RELEASE for ARCH
# with PACKAGES (separated by commas) installed, in TARGET; mmdebstrap's
# output on standard output.
make_debian_root() {
  local release=$1 arch=$2 packages=$3 target=$4 mirror security
  mirror=$(debian_archive main)
  security=$(debian_archive security)
  [ -n "$mirror" ] || { echo "apt is configured with no Debian archive here" >&2; return 1; }
  local sources="deb $mirror $release main
deb $mirror $release-updates main"
  [ -z "$security" ] || sources+="
deb $security $release-security main"
  # Each package's Python files are compiled at the end, all at once, rather
  # than one package after another (under an emulator, most of the time).
  # shellcheck disable=SC2016 # the hooks' $1 is mmdebstrap's root
  unshare --mount --pid --fork --kill-child --propagation private \
    mmdebstrap --mode=root --variant=apt --architectures="$arch" --include="$packages" \
    --essential-hook='chroot "$1" dpkg-divert --quiet --local --rename --add /usr/bin/py3compile' \
    --essential-hook='printf "#!/bin/sh\nexit 0\n" >"$1/usr/bin/py3compile" && chmod 755 "$1/usr/bin/py3compile"' \
    --customize-hook='rm "$1/usr/bin/py3compile" && chroot "$1" dpkg-divert --quiet --local --rename --remove /usr/bin/py3compile' \
    --customize-hook='chroot "$1" python3 -m compileall -q -j 0 /usr/lib/python3/dist-packages >/dev/null || true' \
    "$release" "$target" - <<<"$sources" 2>&1
}

# in_debian_root ROOT [NAME=VALUE...] COMMAND...: COMMAND run in ROOT as root,
# with /proc, /sys, /dev, a /dev/shm and a /tmp of its own, in an environment
# of NAME=VALUE alone besides PATH, HOME and LANG. With DEBIAN_ROOT_OVERLAY
# ("LOWER UPPER WORK") set, ROOT is first an overlay of those folders.
in_debian_root() {
  # shellcheck disable=SC2016 # expanded in the namespace
  unshare --mount --pid --fork --kill-child --propagation private bash -c '
    set -e
    root=$1
    shift
    if [ -n "${DEBIAN_ROOT_OVERLAY:-}" ]; then
      read -r lower upper work <<<"$DEBIAN_ROOT_OVERLAY"
      mount -t overlay overlay -o "lowerdir=$lower,upperdir=$upper,workdir=$work" "$root"
    fi
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
  ' - "$@"
}
