#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tool need.
# Quick when everything is already there: it only calls apt-get when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-multimedia-dev
  libqt6opengl6-dev libqt6svg6 libxkbcommon-dev libgl-dev
  libhidapi-dev libjsoncpp-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev ccache
  xvfb xauth x11-apps imagemagick
  fonts-noto-cjk fonts-liberation fonts-dejavu-core
  qt6-qpa-plugins
  desktop-file-utils appstream lintian
  ca-certificates openssl
  libqt6sql6-sqlite libqt6sql6-psql postgresql libpq-dev libsqlite3-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
