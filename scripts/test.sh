#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: the release and the
# debug-switch builds under AddressSanitizer and UndefinedBehaviorSanitizer (window tests
# under Xvfb with Mesa, sound tests on OpenAL's null device), the fuzz targets briefly,
# and one short pass over the benchmarks.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
jobs="$(nproc)"
# Leak detection is on; scripts/lsan.supp names the third-party leaks it must not report.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ALSOFT_DRIVERS=null
export LIBGL_ALWAYS_SOFTWARE=1

runtests() {
  local dir="$1"
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== release build, sanitizers on"
runtests "$top/build/test-release" -DQUORVANE_DEBUG=OFF
echo "== debug-switch build, sanitizers on"
runtests "$top/build/test-debug" -DQUORVANE_DEBUG=ON

echo "== fuzz targets"
fuzzdir="$top/build/fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzzdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
targets=$(cd "$top/fuzz" && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
for t in $targets; do
  cmake --build "$fuzzdir" -j "$jobs" --target "$t"
  corpus="$fuzzdir/corpus-$t"
  mkdir -p "$corpus"
  [ -d "$top/fuzz/corpus/$t" ] && cp -r "$top/fuzz/corpus/$t/." "$corpus/"
  (cd "$fuzzdir" && "./fuzz/$t" -max_total_time="${QUORVANE_FUZZ_SECONDS:-20}" -rss_limit_mb=4096 "$corpus")
done

echo "== benchmarks, one short pass"
"$top/build/test-release/bench/qvbench" --benchmark_min_time=0.01 >/dev/null
echo "all tests passed"
