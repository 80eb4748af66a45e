#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the optimised build, then the same suite under AddressSanitizer +
#      UndefinedBehaviorSanitizer;
#   2. the concurrency tests under ThreadSanitizer, and the integration tests
#      under valgrind's memcheck;
#   3. each fuzz target for a minute;
#   4. the cross builds through their presets: 64-bit and 32-bit ARM and
#      big-endian s390x under qemu-user, and the Windows DLLs under Wine,
#      each checked against the native files and displays.
# Set PICTAVO_QUICK=1 to stop after step 1. A test that needs root, a tool,
# another user or a display server fails when it is missing if this runs as
# root or with PICTAVO_CI=1 (.ci/run sets it), and skips saying so otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh $(grep -v '^#' scripts/build-deps.txt)

for preset in default asan; do
  echo "== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  echo "== ${preset}: tests"
  ctest --preset "${preset}"
done
[ "${PICTAVO_QUICK:-0}" = 1 ] && exit 0

MEMCHECK_BUILD=build/default bash scripts/sanitizers.sh
bash scripts/fuzz.sh 60
bash scripts/cross.sh
