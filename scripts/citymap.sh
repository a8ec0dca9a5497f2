#!/usr/bin/env bash
# Draws the README's picture of the demo city, docs/citymap.png, with the game's own
# city-map drawing: builds the release tree's qvcitymap (as play.sh configures it) and
# runs it under Xvfb with Mesa's software renderer, so every machine draws the same
# picture. Run it again whenever the demo city or the map drawing changes.
#
# QUORVANE_JOBS (default: the number of cores) sets the build's parallelism.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${QUORVANE_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "citymap.sh: QUORVANE_JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$top/build/release" -j "$jobs" --target qvcitymap
mkdir -p "$top/docs"
cd "$top"
LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$top/build/release/qvcitymap" "$top/docs/citymap.png"
