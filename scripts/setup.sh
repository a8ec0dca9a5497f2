#!/usr/bin/env bash
# Installs what building, running and testing Quorvane needs on a Debian 12 machine.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang
  libsdl2-dev libepoxy-dev libgl1-mesa-dev libgl1-mesa-dri libopenal-dev libopenal1
  libspeex-dev libspeexdsp-dev libstb-dev
  libgtest-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth xdg-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
