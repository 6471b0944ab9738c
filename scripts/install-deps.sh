#!/usr/bin/env bash
# Installs every system package the runner, its tests and its benchmarks need.
# Works on a bare Debian 12 image; uses sudo when not run as root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzip-dev
  clang libclang-rt-14-dev
  libjson-c-dev libutf8proc-dev libpcre2-dev
  libcurl4-openssl-dev python3 python3-websockets
  lua5.4 luajit
  libx11-dev libxrandr-dev libxxf86vm-dev libgl-dev
  xvfb xauth libgl1-mesa-dri xdotool libxtst-dev x11-utils x11-xserver-utils xfonts-base
  libpng-dev libjpeg62-turbo-dev libgif-dev
  libopenal1 libopenal-dev libasound2
  libfreetype-dev fonts-dejavu-core
  libbox2d-dev
  libvorbisidec-dev libogg-dev libvorbis-dev
)
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
