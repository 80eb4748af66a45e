#!/usr/bin/env bash
# Builds and tests the other targets: 32-bit ARM and big-endian s390x Linux
# under qemu-user, and the Windows DLLs under Wine with Xvfb. The native
# build of tests/cross comes first: its files are the reference the other
# targets' files must match byte for byte, and its painter puts the known
# pattern on the X servers of the Windows tests.
#   scripts/cross.sh [native|arm|s390x|mingw]...   (default: all, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh cmake ninja-build g++ libgtest-dev libgmock-dev libx11-dev libxext-dev libwayland-dev xvfb \
  g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(native arm s390x mingw)

out="$root/build/cross"
native="$out/native"
jobs=$(nproc)

configure_build_test() {
  local name=$1 source=$2
  shift 2
  echo "== ${name}: configure and build"
  # PICTAVO_WERROR given here, since cmake/Warnings.cmake reads it before
  # declaring it and a first configure would otherwise go without -Werror.
  cmake -S "$source" -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVO_WERROR=ON "$@" >/dev/null
  cmake --build "$out/$name"
  echo "== ${name}: tests"
  (cd "$out/$name" && ctest --output-on-failure --no-tests=error -j "$jobs")
}

for target in "${targets[@]}"; do
  case "$target" in
    native)
      configure_build_test native tests/cross ;;
    arm|s390x)
      [ "$target" = arm ] && triple=arm-linux-gnueabihf || triple=s390x-linux-gnu
      # No X or Wayland libraries for the target: the display backends are
      # the framebuffer and none.
      configure_build_test "$target" tests/cross \
        --toolchain "$root/cmake/toolchains/$triple.cmake" \
        -DDEVICE_PLATFORM_WITH_X11=OFF -DDEVICE_PLATFORM_WITH_WAYLAND=OFF \
        -DPICTAVO_REFERENCE_OUTPUTS="$native/corpus" ;;
    mingw)
      configure_build_test mingw windows \
        --toolchain "$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
        -DPICTAVO_SCREEN_PAINTER="$native/paint_screen" \
        -DPICTAVO_REFERENCE_OUTPUTS="$native/corpus" ;;
    *)
      echo "unknown target: $target (native, arm, s390x, mingw)" >&2
      exit 2 ;;
  esac
done
