#!/usr/bin/env bash
# Times what the durable replace costs (durable_replace.py) on the 4000 x
# 3000 photo-like picture and the 240 x 348 band, in a folder on the disk
# (WORK_PARENT, default /var/tmp: a sync on tmpfs costs nothing and would
# measure nothing).
#
#   bash bench/durable_replace.sh [RUNS]      (default 9 runs per command)
#
# COMPARE=<bin folder of another build> times that build's host beside.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-9}"
build="${BUILD_DIR:-build/bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTAVO_BUILD_BENCH=ON -DPICTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
bin="$(cd "$build/bin" && pwd)"

work="$(mktemp -d -p "${WORK_PARENT:-/var/tmp}")"
trap 'rm -rf "$work"' EXIT
echo "working folder on: $(stat -f -c %T "$work"), $(findmnt -n -o SOURCE,OPTIONS --target "$work" || true)"
(cd "$work" && "$bin/pictavo-make-picture" 4000 3000 photo.bmp >/dev/null &&
  "$bin/pictavo-make-picture" 240 348 band.bmp >/dev/null)
python3 bench/durable_replace.py "$work" "$bin" --runs "$runs" ${COMPARE:+--compare "$COMPARE"}
