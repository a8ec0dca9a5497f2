#!/usr/bin/env bash
# Installs what the tests need, checks the include order, then builds and runs every test:
# the release build under AddressSanitizer and UndefinedBehaviorSanitizer with every test
# (window tests on Xvfb displays with Mesa, sound tests on OpenAL's null device), the
# debug-switch build with the suites of every folder whose code reads the switch that
# reach code reading it, the fuzz targets briefly and one short pass over the benchmarks.
# Warnings are errors. Prints each stage's time at the end.
#
# QUORVANE_JOBS (default: the number of cores) sets the build and test parallelism,
# QUORVANE_FUZZ_SECONDS (default 20) how long each fuzz target runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${QUORVANE_JOBS:-$(nproc)}"
fuzzseconds="${QUORVANE_FUZZ_SECONDS:-20}"
# Leak detection is on; scripts/lsan.supp names the third-party leaks it must not report.
# Every process of the command (the test programs, the games and master servers they start,
# the benchmarks) runs without the sanitizer's own list of loaded libraries' thread-local
# blocks, which misreads one the heap puts 16 bytes into a page and crashes the leak check
# (tests/support/testmain.cpp, which sets the same for a test program run by hand).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ALSOFT_DRIVERS=null
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa's software rasteriser draws on the calling thread: no worker threads start and end
# around the leak check at exit (whose thread walk sometimes crashed on one that was going
# away), and the window tests run faster on a loaded machine.
export LP_NUM_THREADS=0
# Mesa's shader cache is kept in the build folder, never in the user's home: every window
# test process compiles the same shaders with LLVM, and with the cache all but the first
# load them instead, which takes about a fifth off the window tests' time.
export MESA_SHADER_CACHE_DISABLE=false
export MESA_SHADER_CACHE_DIR="$top/build/mesa-shader-cache"

stagenames=()
stagetimes=()
stagestart=0
stage() {
  endstage
  echo "== $1"
  stagenames+=("$1")
  stagestart=$SECONDS
}
endstage() {
  if [ ${#stagenames[@]} -gt ${#stagetimes[@]} ]; then stagetimes+=($((SECONDS - stagestart))); fi
}
summary() {
  endstage
  echo "== stage times"
  local i
  for i in "${!stagetimes[@]}"; do
    printf '%6ds  %s\n' "${stagetimes[$i]}" "${stagenames[$i]}"
  done
  printf '%6ds  total\n' "$SECONDS"
}

# Window tests run on their own Xvfb displays, several at once: a test program takes a
# free display (tests/support/glsupport.cpp), so tests that move the pointer or the focus
# never share one. One display per job (up to 8), so that no job waits for a display
# while the others run window tests too.
displaypids=()
stopdisplays() {
  local pid
  for pid in "${displaypids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stopdisplays EXIT
startdisplays() {
  local count=$jobs
  [ "$count" -gt 8 ] && count=8
  local names="" i fifo
  for ((i = 0; i < count; i++)); do
    fifo=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
    displaypids+=($!)
    local waited=0
    until [ -s "$fifo" ] || [ $waited -ge 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    [ -s "$fifo" ] || { echo "Xvfb did not start"; exit 1; }
    names="$names :$(head -n1 "$fifo")"
    rm -f "$fifo"
  done
  export QUORVANE_TEST_DISPLAYS="${names# }"
  export DISPLAY="${QUORVANE_TEST_DISPLAYS%% *}"
  echo "window tests on displays $QUORVANE_TEST_DISPLAYS"
}

configure() {
  local dir="$1"
  shift
  # Line tables are all a sanitizer report needs to name file and line; full debug
  # information makes the two sanitizer builds about a fifth slower.
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQUORVANE_WERROR=ON "$@" >/dev/null
}

stage "set-up"
"$top/scripts/setup.sh"

stage "include order"
"$top/scripts/checklayers.sh" --selftest
"$top/scripts/checklayers.sh" "$top"
# The rule that picks the files the debug-switch build compiles again.
cmake -D selftest=ON -P "$top/scripts/switchreaders.cmake"

startdisplays

# Runs the function $1 once for each further argument, as many at a time as there are
# jobs, and returns 1 when one of them failed. Each prints its own result.
runeach() {
  local run=$1 failed=0 pids=() item finished pid left
  shift
  for item in "$@"; do
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait -n -p finished "${pids[@]}" || failed=1
      left=()
      for pid in "${pids[@]}"; do [ "$pid" = "$finished" ] || left+=("$pid"); done
      pids=("${left[@]}")
    fi
    "$run" "$item" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

# Runs the tests of one build folder. The leak check at a test program's exit stops and
# walks its threads; should that walk itself crash ("Tracer caught signal") after the test
# has passed, the check is lost, not the test. (The one cause found, a library's
# thread-local block that the sanitizer misread where the heap happened to put it, is gone:
# tests/support/testmain.cpp.) When every failure of the run is such a crash of the leak
# checker, the failed tests run once more; any other failure stands.
runctest() {
  local folder=$1
  shift
  local log="$folder/ctest-output.log"
  if (cd "$folder" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") 2>&1 | tee "$log"; then
    return 0
  fi
  local failed checker
  failed=$(grep -c . "$folder/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
  checker=$(grep -c "LeakSanitizer has encountered a fatal error" "$log" || true)
  if [ "${failed:-0}" -gt 0 ] && [ "${checker:-0}" -ge "$failed" ]; then
    echo "== $failed failure(s) were the leak checker crashing; running them once more"
    (cd "$folder" && ctest --output-on-failure --timeout 600 --rerun-failed)
    return
  fi
  return 1
}

# One build with the debug switch off holds the debug-switch build too: the libraries, the
# game, the data tool, the master server and the test programs of every folder whose code
# reads the switch (debug logs, hot keys, overlay, editors, the tick's trace), built again
# with the switch on from the files that read it and the other objects of the build
# (tests/debugswitch; a suite that reaches no code reading the switch runs with it off
# only). Both sets of tests run in one pass, the longest first.
stage "build, sanitizers on, the debug switch off and on"
configure "$top/build/test" -DQUORVANE_DEBUG=OFF -DQUORVANE_SWITCHTESTS=ON
cmake --build "$top/build/test" -j "$jobs"
stage "tests, the debug switch off and on"
runctest "$top/build/test"

stage "fuzz build"
fuzzdir="$top/build/fuzz"
# Line tables name a finding's file and line, as in the sanitizer builds above.
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzzdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF -DQUORVANE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" >/dev/null
targets=$(cd "$top/fuzz" && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
# shellcheck disable=SC2086
cmake --build "$fuzzdir" -j "$jobs" --target $targets
stage "fuzz targets, ${fuzzseconds}s each"
# The targets run side by side; each one's output is kept in its own file and shown when
# the target fails.
fuzzone() {
  local t="$1" corpus="$fuzzdir/corpus-$1" longest lengths=()
  mkdir -p "$corpus"
  if [ -d "$top/fuzz/corpus/$t" ]; then cp -r "$top/fuzz/corpus/$t/." "$corpus/"; fi
  # libFuzzer cuts every input, the seeds too, to 1 MiB unless it is told more: the city
  # target's seeds (a city's ground map alone is 1 MiB) are read whole.
  longest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
  if [ "${longest:-0}" -gt 1048576 ]; then lengths=(-max_len="$longest"); fi
  if (cd "$fuzzdir" && "./fuzz/$t" -max_total_time="$fuzzseconds" -rss_limit_mb=4096 "${lengths[@]}" "$corpus") \
    >"$fuzzdir/$t.log" 2>&1; then
    echo "$t: no findings"
  else
    echo "$t: FAILED"
    cat "$fuzzdir/$t.log"
    return 1
  fi
}
# shellcheck disable=SC2086
runeach fuzzone $targets || { echo "a fuzz target failed"; exit 1; }

# Every benchmark runs once, in as few iterations as it allows (one, or the number it fixes
# itself): the pass shows that each one runs, under the sanitizers; its timings mean
# nothing here. The families are dealt out to one process per job (a process's start and
# its leak check at exit cost more than most families' single pass), which run side by
# side.
stage "benchmarks, one short pass"
bench="$top/build/test/bench/qvbench"
benchfamilies=$("$bench" --benchmark_list_tests | sed 's,/.*,,' | awk '!seen[$0]++')
benchgroups=()
i=0
for family in $benchfamilies; do
  slot=$((i % jobs))
  benchgroups[$slot]="${benchgroups[$slot]:+${benchgroups[$slot]}|}$family"
  i=$((i + 1))
done
benchone() {
  local log
  log="$top/build/test/bench/group-${1%%|*}.log"
  if "$bench" --benchmark_min_time=0 --benchmark_filter="^($1)(/|\$)" >"$log" 2>&1; then
    return 0
  fi
  echo "benchmarks $1: FAILED"
  cat "$log"
  return 1
}
runeach benchone "${benchgroups[@]}" || { echo "a benchmark failed"; exit 1; }

summary
echo "all tests passed"
