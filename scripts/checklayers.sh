#!/usr/bin/env bash
# The include-order check. The order of the folders is read from one place, the numbered
# list in the README's "Layout" section (bottom layer first): a file may include only
# files of its own folder and of the folders listed before it. Every folder listed before
# device/ belongs to the headless library qvsim and includes no window, GL, audio
# or SDL header. Prints file:line and the offending include for every breach; exits 1
# when there is one.
#
#   scripts/checklayers.sh [top]     check the tree at top (default: this repository)
#   scripts/checklayers.sh --selftest
set -euo pipefail

check() {
  local top="$1"
  local readme="$top/README.md"
  [ -f "$readme" ] || { echo "checklayers: no README.md in $top" >&2; return 2; }
  # The layers: lines "N. `folder/`: ..." inside the Layout section, in order.
  local layers
  layers=$(awk '
    /^## / { inlayout = ($0 == "## Layout") ; next }
    inlayout && /^[0-9]+\. `[a-z\/]+\/`/ {
      match($0, /`[a-z\/]+\/`/); print substr($0, RSTART + 1, RLENGTH - 2)
    }' "$readme")
  [ -n "$layers" ] || { echo "checklayers: no numbered folder list in the README's Layout" >&2; return 2; }

  local files=()
  local folder
  for folder in $layers; do
    [ -d "$top/$folder" ] || { echo "checklayers: the README lists $folder, which does not exist" >&2; return 2; }
    while IFS= read -r f; do files+=("$f"); done < <(cd "$top" && find "$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    # Every source file sits directly in its listed folder: a folder inside it would be a
    # layer of its own that the list does not place.
    local nested
    nested=$(cd "$top" && find "$folder" -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    if [ -n "$nested" ]; then
      echo "$nested" | sed 's/$/: in a folder the README'"'"'s Layout does not list/'
      return 1
    fi
  done
  [ ${#files[@]} -gt 0 ] || return 0

  (cd "$top" && awk -v layerlist="$(echo $layers)" '
    BEGIN {
      n = split(layerlist, order, " ")
      headless = 1
      for (i = 1; i <= n; i++) {
        rank[order[i]] = i
        if (order[i] == "device/") headless = 0
        isheadless[order[i]] = headless
      }
      bad = 0
    }
    # The listed folder a path belongs to: its top folder, when that is listed and the
    # path names a file directly inside it.
    function layerof(path,    top) {
      top = substr(path, 1, index(path, "/"))
      if (!(top in rank) || index(substr(path, length(top) + 1), "/") != 0) return ""
      return top
    }
    FNR == 1 { mine = layerof(FILENAME) }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      match($0, /"[^"]*"/)
      inc = substr($0, RSTART + 1, RLENGTH - 2)
      if (index(inc, "/") == 0) next  # a file of the same folder
      theirs = layerof(inc)
      if (theirs == "") {
        printf "%s:%d: %s: not a file of a listed folder\n", FILENAME, FNR, $0
        bad = 1
      } else if (rank[theirs] > rank[mine]) {
        printf "%s:%d: %s: %s may not include %s (above it in the README\x27s Layout)\n", FILENAME, FNR, $0, mine, theirs
        bad = 1
      }
      next
    }
    /^[ \t]*#[ \t]*include[ \t]*</ {
      if (!isheadless[mine]) next
      match($0, /<[^>]*>/)
      inc = substr($0, RSTART + 1, RLENGTH - 2)
      if (inc ~ /^(SDL2?\/|SDL|epoxy\/|GL\/|AL\/|speex\/|stb_image)/) {
        printf "%s:%d: %s: %s is in the headless library qvsim\n", FILENAME, FNR, $0, mine
        bad = 1
      }
    }
    END { exit bad }
  ' "${files[@]}")
}

selftest() {
  local dir
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  mkdir -p "$dir/frame" "$dir/device" "$dir/world" "$dir/render"
  cat > "$dir/README.md" <<'EOF'
# Test tree
## Layout
1. `frame/`: services
2. `world/`: the world
3. `device/`: window services
4. `render/`: drawing
## Other
EOF
  printf '#include "frame/logs.h"\n' > "$dir/frame/logs.cpp"
  printf '#include "frame/logs.h"\n#include <cstdio>\n' > "$dir/world/world.cpp"
  printf '#include "world/world.h"\n#include <SDL2/SDL.h>\n' > "$dir/device/window.cpp"
  printf '#include "device/window.h"\n#include "world/world.h"\n#include "local.h"\n' > "$dir/render/frame.cpp"
  if ! check "$dir" > "$dir/out" 2>&1; then
    echo "checklayers self-test: a clean tree was refused:"; cat "$dir/out"; return 1
  fi
  local c
  for c in 'world/world.cpp:#include "render/frame.h"' 'frame/logs.cpp:#include "world/world.h"' \
           'frame/logs.cpp:#include "device/window.h"' 'frame/logs.cpp:#include <SDL2/SDL.h>' \
           'world/world.cpp:#include "frame/sub/x.h"' \
           'world/world.cpp:#include "device/window.h"' 'world/world.cpp:#include <epoxy/gl.h>' \
           'render/frame.cpp:#include "tests/support/x.h"'; do
    local file="${c%%:*}" line="${c#*:}"
    cp "$dir/$file" "$dir/saved"
    printf '%s\n' "$line" >> "$dir/$file"
    if check "$dir" > "$dir/out" 2>&1; then
      echo "checklayers self-test: $file with '$line' passed"; return 1
    fi
    grep -q "^$file:[0-9]*: $line" "$dir/out" || {
      echo "checklayers self-test: no file:line report for '$line':"; cat "$dir/out"; return 1; }
    cp "$dir/saved" "$dir/$file"
  done
  mkdir -p "$dir/frame/sub"
  printf '#include "frame/logs.h"\n' > "$dir/frame/sub/x.cpp"
  if check "$dir" > "$dir/out" 2>&1 || ! grep -q "^frame/sub/x.cpp: in a folder" "$dir/out"; then
    echo "checklayers self-test: a source file in an unlisted folder inside frame/ was not reported:"
    cat "$dir/out"; return 1
  fi
  echo "checklayers self-test passed"
}

if [ "${1:-}" = "--selftest" ]; then
  selftest
else
  check "${1:-$(cd "$(dirname "$0")/.." && pwd)}" && echo "include order holds"
fi
