#!/usr/bin/env bash
# Takes a screenshot of the whole virtual screen, window frame and title included, for docs/.
# Usage: tools/docs-screenshot.sh OUTPUT.png [tool options...]
# Needs xvfb, imagemagick and a window manager (openbox: apt-get install openbox).
set -euo pipefail
out="$(realpath -m "$1")"; shift
cd "$(dirname "$0")/.."
xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
  openbox & wm=$!
  sleep 1
  ./build/velantis-tool --quit-after 6000 "$@" & tool=$!
  sleep "${VT_SHOT_DELAY:-4}"
  import -window root "'"$out"'"
  wait $tool
  kill $wm
' _ "$@"
echo "saved $out"
