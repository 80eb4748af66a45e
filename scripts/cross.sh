#!/usr/bin/env bash
# Builds and tests the other targets through their presets: 64-bit ARM,
# 32-bit ARM and big-endian s390x Linux under qemu-user, and the Windows DLLs
# under Wine, all with their display tests on Xvfb (and headless Sway for the
# Linux targets but s390x). The default build comes first: its files are the
# reference the other targets' files must match byte for byte, and its
# helpers (the X painter, the compositor without screen copies) run beside
# the emulators.
#   scripts/cross.sh [aarch64|armhf|s390x|mingw]...   (default: all, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh cmake ninja-build g++ libgtest-dev libgmock-dev libx11-dev libxcb1-dev libxcb-shm0-dev \
  xvfb sway swaybg \
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(aarch64 armhf s390x mingw)

triples=()
for target in "${targets[@]}"; do
  case "$target" in
    aarch64) triples+=(aarch64-linux-gnu) ;;
    armhf) triples+=(arm-linux-gnueabihf) ;;
    s390x) triples+=(s390x-linux-gnu) ;;
    mingw) ;;
    *) echo "unknown target: $target (aarch64, armhf, s390x, mingw)" >&2; exit 2 ;;
  esac
done
[ ${#triples[@]} -eq 0 ] || bash scripts/target-libraries.sh "${triples[@]}"

echo "== default: the reference files and the helpers"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset cross-reference

for target in "${targets[@]}"; do
  echo "== ${target}: configure and build"
  cmake --preset "$target" >/dev/null
  cmake --build --preset "$target"
  echo "== ${target}: tests"
  ctest --preset "$target"
done
