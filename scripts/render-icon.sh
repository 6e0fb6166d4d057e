#!/usr/bin/env bash
# Renders the 256 px PNG of the tool's icon from its SVG source, after the SVG has been
# edited. Needs rsvg-convert (Debian package librsvg2-bin). The PNG is kept in the
# repository, so neither the build nor the package needs the renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
rsvg-convert -w 256 -h 256 res/icons/velantis-tool.svg -o res/icons/velantis-tool-256.png
echo "render-icon: res/icons/velantis-tool-256.png"
