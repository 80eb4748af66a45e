#!/usr/bin/env bash
# Unpacks the run-time libraries a Linux cross target's display tests need
# (libX11 and its link name for the test helpers; libxcb and libxcb-shm,
# which the X11 backend opens at run time) into
# build/target-root/<triple>, from Debian's packages for that architecture.
#   scripts/target-libraries.sh <triple>...
#
# The packages are unpacked, not installed: Debian 12's security archive has
# no s390x, so libc6:s390x cannot follow the build machine's libc6 once that
# has a security update, and a multiarch install fails. The target's C
# library and loader come from the cross compiler's root (/usr/<triple>),
# which the toolchain files hand to qemu-user. Idempotent: a root already
# unpacked is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(libx11-dev libx11-6 libxau6 libxdmcp6 libbsd0 libmd0 libxcb1 libxcb-shm0)

debian_arch() {
  case "$1" in
    aarch64-linux-gnu) echo arm64 ;;
    arm-linux-gnueabihf) echo armhf ;;
    s390x-linux-gnu) echo s390x ;;
    *) echo "unknown target: $1" >&2; return 2 ;;
  esac
}

for triple in "$@"; do
  arch=$(debian_arch "$triple")
  root="$PWD/build/target-root/$triple"
  [ -f "$root/.complete" ] && continue

  # The package lists of the architecture, once.
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "Run as root once, or: sudo dpkg --add-architecture $arch && sudo apt-get update" >&2
      exit 1
    fi
    dpkg --add-architecture "$arch"
    apt-get update -qq
  fi

  echo "== unpacking the $arch run-time libraries into $root"
  rm -rf "$root" && mkdir -p "$root/debs"
  # apt's download user must be able to write the folder.
  chmod 777 "$root/debs" 2>/dev/null || true
  # Lists older than the archive name files it no longer has: update once.
  if ! (cd "$root/debs" && apt-get download -qq "${packages[@]/%/:$arch}"); then
    [ "$(id -u)" -eq 0 ] || { echo "apt-get download failed; try: sudo apt-get update" >&2; exit 1; }
    apt-get update -qq
    (cd "$root/debs" && apt-get download -qq "${packages[@]/%/:$arch}")
  fi
  for deb in "$root"/debs/*.deb; do
    dpkg-deb -x "$deb" "$root"
  done
  rm -rf "$root/debs"
  touch "$root/.complete"
done
