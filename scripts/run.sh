#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then runs the
# pictavo host on the sample picture. It converts the sample to all six
# depths and captures both display bands into out/. Where no display can be
# read (no Wayland compositor with screen copies, no X server, no
# framebuffer) it starts a virtual X server showing the sample, and stops it
# at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh $(grep -v '^#' scripts/build-deps.txt)

echo "== build"
cmake --preset default >/dev/null
cmake --build --preset default

bin=build/default/bin
host="$bin/pictavo"
sample=samples/sample.bmp
out=out
mkdir -p "$out"

echo "== convert $sample to every depth"
for depth in 1 4 8 16 24 32; do
  "$host" convert -y "$sample" "$out/sample-$depth.bmp" --depth "$depth"
done

xvfb_pid=
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    echo "Stopped the virtual display $DISPLAY."
  fi
}
trap stop_xvfb EXIT

# The virtual screen is a WVGA device's, 480 x 800. The sample is put at row
# 26, where both bands begin, so the WVGA capture gives the sample back.
start_xvfb() {
  local ready
  ready=$(mktemp)
  # -displayfd: Xvfb picks a free display number and writes it once it
  # accepts connections; -noreset keeps the picture when the painter leaves.
  Xvfb -displayfd 3 -screen 0 480x800x24 -noreset -nolisten tcp 3>"$ready" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    if grep -q '^[0-9]' "$ready" 2>/dev/null; then break; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start" >&2
      rm -f "$ready"
      exit 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$ready")"
  # The virtual display is the one to read, not a compositor that cannot be.
  unset WAYLAND_DISPLAY XDG_RUNTIME_DIR
  rm -f "$ready"
  if [ "$DISPLAY" = ":" ]; then
    echo "Xvfb did not report its display" >&2
    exit 1
  fi
  "$bin/pictavo-show-bmp" "$sample" 0 26
  echo "Started a virtual display $DISPLAY (480 x 800) showing $sample."
}

echo "== capture both bands"
# pictavo screen names the display the libraries read, or fails.
if ! "$host" screen 2>/dev/null; then
  start_xvfb
  "$host" screen
fi
"$host" capture -y qvga "$out/capture-qvga.bmp"
"$host" capture -y wvga "$out/capture-wvga.bmp"

echo "== written to $out/"
ls -l "$out"/sample-*.bmp "$out"/capture-*.bmp
