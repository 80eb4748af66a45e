#!/usr/bin/env bash
# Times `pictavo convert` against ImageMagick, Pillow, netpbm and cp on the
# 4000 x 3000 photo-like picture and the 240 x 348 band, and prints a table
# of medians and ratios with pictavo's peak memory.
#
#   bash bench/run_peers.sh [RUNS]        (default 7 runs per command)
#
# BUILD_DIR picks the build folder (default build/bench); PEER_LIMIT stops a
# peer that runs longer (default 240 s); ALONE=1 times pictavo against cp
# only, with no peer run between them. The pictures and outputs go to a
# fresh folder in TMPDIR (TMPDIR=/dev/shm: a tmpfs). Before timing, the
# output of every depth is compared byte for byte with the plain reference
# conversion; a difference stops the run. After the table, pictavo's peak
# memory converting a 10000 x 8000 picture at each depth. Then
# band_table.py times one call of the export on the band in the process that
# loaded the library, against the floor and against Pillow, on a disk
# folder and a tmpfs one.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
runs="${1:-7}"
build="${BUILD_DIR:-build/bench}"

packages=(imagemagick python3-pil netpbm time libbenchmark-dev cmake ninja-build g++)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) == 0 ]]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  else
    echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTAVO_BUILD_BENCH=ON -DPICTAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
bin="$(cd "$build/bin" && pwd)"

work="$(mktemp -d)"
# The band's in-process runs want a folder on a disk and one on a tmpfs,
# where a sync costs nothing; the temporary folder may be either.
band_disk="$(mktemp -d "$bin/../band-disk.XXXXXX")"
band_tmpfs=""
if [[ -d /dev/shm && -w /dev/shm ]]; then band_tmpfs="$(mktemp -d /dev/shm/pictavo-band.XXXXXX)"; fi
trap 'rm -rf "$work" "$band_disk" ${band_tmpfs:+"$band_tmpfs"}' EXIT
cd "$work"
echo "distinct colours: photo $("$bin/pictavo-make-picture" 4000 3000 photo.bmp)," \
     "band $("$bin/pictavo-make-picture" 240 348 band.bmp)"

# The standard palettes, as ImageMagick and netpbm take them: one pixel per
# entry, taken from the colour tables pictavo writes.
for depth in 1 4 8; do
  "$bin/pictavo" convert -y band.bmp "pal$depth.bmp" --depth "$depth" >/dev/null
  python3 - "$depth" <<'PY'
import sys
depth = int(sys.argv[1])
data = open(f"pal{depth}.bmp", "rb").read()
count = 1 << depth
with open(f"pal{depth}.ppm", "wb") as out:
    out.write(b"P6\n%d 1\n255\n" % count)
    for i in range(count):
        blue, green, red = data[54 + 4 * i: 57 + 4 * i]
        out.write(bytes([red, green, blue]))
PY
done

for picture in photo band; do
  for depth in 1 4 8 16 24 32; do
    "$bin/pictavo" convert -y "$picture.bmp" fast.bmp --depth "$depth" >/dev/null
    "$bin/pictavo-reference-convert" "$picture.bmp" plain.bmp "$depth"
    if ! cmp -s fast.bmp plain.bmp; then
      echo "$picture at $depth bits: pictavo's file differs from the plain conversion" >&2
      exit 1
    fi
  done
done
echo "byte-identical to the plain conversion at all six depths, both pictures"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
     "$(free -g | awk '/Mem:/ {print $2}') GiB, load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/run_peers.py" "$work" "$bin/pictavo" --runs "$runs" ${PEER_LIMIT:+--limit "$PEER_LIMIT"} \
  ${ALONE:+--alone}

# Memory does not grow with the height: a picture of 240 MB.
echo
"$bin/pictavo-make-picture" 10000 8000 large.bmp >/dev/null
python3 "$root/bench/run_peers.py" "$work" "$bin/pictavo" --peak-memory large.bmp
rm -f large.bmp out-large-*.bmp

# One call in the host's own process, on the band.
echo
echo "240 x 348 in process, one call (disk: $(stat -f -c %T "$band_disk")${band_tmpfs:+, tmpfs: $(stat -f -c %T "$band_tmpfs")}):"
python3 "$root/bench/band_table.py" "$bin" "$work/pal8.bmp" --disk "$band_disk" \
  ${band_tmpfs:+--tmpfs "$band_tmpfs"}
