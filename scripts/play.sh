#!/usr/bin/env bash
# Installs what the game needs, builds it, generates its data into the start folder
# build/release/start and starts the game there.
#
# QUORVANE_JOBS (default: the number of cores) sets the build's parallelism.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${QUORVANE_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "play.sh: QUORVANE_JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF
cmake --build "$top/build/release" -j "$jobs"
start="$top/build/release/start"
mkdir -p "$start"
if [ -x "$top/build/release/tools/qvdata" ]; then
  "$top/build/release/tools/qvdata" "$start"
fi
cd "$start"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$top/build/release/quorvane"
fi
exec "$top/build/release/quorvane"
