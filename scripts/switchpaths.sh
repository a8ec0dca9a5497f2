#!/usr/bin/env bash
# Names the suites of the debug-switch test programs that reach no code reading the debug
# switch (the list QV_SWITCH_SAME_SUITES in tests/debugswitch/CMakeLists.txt): each suite
# runs under gdb with a one-time breakpoint on every line of the game's sources that names
# the switch, on the tests' own questions about it (qvtest::debugon, qvtest::masterprogram)
# and on every fork (a child may run anything); a suite that takes none runs the same code
# with the switch off and on. Prints "<test program>.<suite>" for each such suite, and the
# breakpoints each other suite took on standard error.
#
#   scripts/switchpaths.sh [build folder, default build/test] [programs: a regular expression]
#
# The build is one with -DQUORVANE_SWITCHTESTS=ON, built whole. Window tests need DISPLAY
# (and QUORVANE_TEST_DISPLAYS) as for ctest. QUORVANE_JOBS suites run at once (default 3).
# It takes about as long as the debug-switch tests themselves.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/test}" && pwd)"
programs="${2:-.}"
jobs="${QUORVANE_JOBS:-3}"
command -v gdb >/dev/null || { echo "gdb is needed"; exit 1; }
[ -d "$build/debugswitch/tests" ] || { echo "$build has no debug-switch test programs"; exit 1; }

work=$(mktemp -d /tmp/switchpaths.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The breakpoints: every line outside tests/ that names the switch (the constant's own
# definition excepted), then the tests' questions and forks.
{
  echo "set pagination off"
  echo "set breakpoint pending on"
  echo "set confirm off"
  # The suites' own signals (a file size limit, a child's end, ...) go to them unseen.
  echo "handle all nostop noprint pass"
  (cd "$top" && git grep -nE "QUORVANE_DEBUG|debugswitch" -- '*.cpp' ':!tests' ':!fuzz' ':!bench') |
    grep -vE '^[^:]+:[0-9]+:\s*//' | cut -d: -f1,2 |
    while read -r place; do
      printf 'tbreak %s\ncommands\nsilent\nprintf "switchpath %s\\n"\ncontinue\nend\n' "$place" "$place"
    done
  for f in qvtest::debugon qvtest::masterprogram; do
    printf 'tbreak %s\ncommands\nsilent\nprintf "switchpath %s\\n"\ncontinue\nend\n' "$f" "$f"
  done
  for c in fork vfork; do
    printf 'catch %s\ncommands\nsilent\nprintf "switchpath %s\\n"\ncontinue\nend\n' "$c" "$c"
  done
  echo "run"
  echo "quit"
} >"$work/gdb.txt"

# Leak checking does not work under a debugger; the suites' own checks do.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true

runone() {
  local program=$1 suite=$2 out
  out="$work/$(basename "$program").$(echo "$suite" | tr '/' '_')"
  (cd "$build/debugswitch/tests" && gdb -q -batch -x "$work/gdb.txt" --args "$program" "--gtest_filter=$suite.*") \
    >"$out.log" 2>&1 || true
  grep '^switchpath ' "$out.log" | sort -u >"$out.paths" || true
  # A suite that did not pass here is not known to take no breakpoint.
  grep -q '^\[  PASSED  \]' "$out.log" || echo "switchpath did-not-pass-under-gdb" >>"$out.paths"
  echo "$program $suite" >"$out.name"
}
export -f runone
export work build

for program in "$build"/debugswitch/tests/test_*; do
  [ -x "$program" ] || continue
  [[ "$(basename "$program")" =~ $programs ]] || continue
  "$program" --gtest_list_tests | sed -n 's/^\([^ #][^ ]*\)\..*/\1/p' | while read -r suite; do
    printf '%s\0%s\0' "$program" "$suite"
  done
done | xargs -0 -n 2 -P "$jobs" bash -c 'runone "$0" "$1"'

for name in "$work"/*.name; do
  read -r program suite <"$name"
  paths="${name%.name}.paths"
  target=$(basename "$program")
  if [ -s "$paths" ]; then
    echo "${target%_debugswitch}.$suite: $(awk '{print $2}' "$paths" | tr '\n' ' ')" >&2
  else
    echo "${target%_debugswitch}.$suite"
  fi
done | sort
