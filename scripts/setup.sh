#!/usr/bin/env bash
# Installs what building, running and testing Quorvane needs on a Debian 12 machine.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang
  libsdl2-dev libepoxy-dev libgl1-mesa-dev libgl1-mesa-dri libopenal-dev libopenal1
  libspeex-dev libspeexdsp-dev libstb-dev
  libgtest-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth xdg-utils libxtst6
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Another package manager (an unattended upgrade, a second set-up) may hold the package
# lock for a while: apt waits for it up to locktimeout seconds, and a command that still
# finds it held is tried again until that time has passed.
locktimeout="${QUORVANE_APT_LOCK_TIMEOUT:-600}"
aptget() {
  local start=$SECONDS output status
  while :; do
    status=0
    output=$($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$locktimeout" "$@" 2>&1) ||
      status=$?
    printf '%s\n' "$output"
    [ $status -eq 0 ] && return 0
    if printf '%s' "$output" | grep -qiE 'could not get lock|unable to acquire|is another process using it' &&
      [ $((SECONDS - start)) -lt "$locktimeout" ]; then
      echo "setup: the package lock is held by another process; waiting"
      sleep 5
      continue
    fi
    return $status
  done
}
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  aptget update
  aptget install -y --no-install-recommends "${missing[@]}"
fi
