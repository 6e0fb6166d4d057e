#!/usr/bin/env bash
# Sets up, builds and starts Velantis Tool. Arguments are passed to the tool.
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the tool runs under Xvfb for a
# few seconds and its screenshot is saved to build/velantis-tool-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/velantis-tool "$@"
fi
shot="$PWD/build/velantis-tool-screenshot.png"
echo "run: no display found; running the tool under Xvfb and saving a screenshot to $shot"
xvfb-run -a -s "-screen 0 1280x900x24" ./build/velantis-tool --screenshot "$shot" --quit-after 4000 "$@"
