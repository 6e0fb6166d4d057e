#!/usr/bin/env bash
# Sets up, builds and starts Velantis Tool. Arguments are passed to the tool.
# With a display, the tool opens on the USB programmer, or on the simulated
# programmer when none is attached. Without a display (no DISPLAY or
# WAYLAND_DISPLAY) it runs the default scenario (res/scenarios/default.txt)
# offscreen on the simulator and writes its screenshots and logs to
# build/scenario-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only what a run needs: the tool, its data files and the image maker; scripts/test.sh builds the rest.
BUILD_TARGETS="velantis-tool vt_resources make-driver-image" scripts/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/velantis-tool --simulate-if-absent "$@"
fi
out="$PWD/build/scenario-out"
rm -rf "$out"
mkdir -p "$out"
echo "run: no display found; running the default scenario offscreen on the simulated programmer"
(cd build && QT_QPA_PLATFORM=offscreen ./velantis-tool --scenario ../res/scenarios/default.txt \
   --settings scenario-out/settings.ini --data-dir . "$@")
echo "run: screenshots and logs (event, communication, prompts) are in $out"
ls "$out"
