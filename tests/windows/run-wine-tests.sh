#!/usr/bin/env bash
# Runs the Windows test programs under Wine against X servers painted with
# the known pattern.
#   run-wine-tests.sh <bin folder> <painter> <corpus output folder> <sample.bmp> [<input.bmp>...]
# The bin folder holds the DLLs, windows_export_tests.exe and
# convert_corpus.exe; the painter is the native paint_screen program.
#
# One Wine prefix per build folder, made with DISPLAY unset (a first start
# with a display paints a window over the band). One wineserver is kept for
# each screen and stopped before the next, since Wine's desktop binds to the
# display it first met. Xvfb runs with -noreset, or the painted picture goes
# when the painter disconnects.
set -euo pipefail

bin=$(cd "$1" && pwd)
painter=$2
corpus=$3
shift 3

export WINEPREFIX="$bin/../wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts
unset DISPLAY

xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# Starts Xvfb with the given screen, paints it, starts the wineserver.
start_screen() {
  local screen=$1 fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$fd_file" 2>/dev/null &
  xvfb_pid=$!
  # -displayfd writes the number once the server accepts clients.
  while [ ! -s "$fd_file" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
  "$painter"
  wineserver -p
}

stop_screen() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  unset DISPLAY
}

status=0
run() {
  echo "== $*"
  "$@" || status=1
}

cd "$bin"
start_screen 480x800x24
CROSS_SCREEN=480x800x24 run wine ./windows_export_tests.exe --gtest_filter=-Registration.*
run wine ./windows_export_tests.exe --gtest_filter=Registration.*
rm -rf "$corpus" && mkdir -p "$corpus"
run wine ./convert_corpus.exe "$corpus" "$@"
stop_screen

# 5-6-5, and a screen smaller than the band.
start_screen 240x320x16
CROSS_SCREEN=240x320x16 run wine ./windows_export_tests.exe --gtest_filter=Display.*
stop_screen

exit $status
