#!/usr/bin/env bash
# The checks that go beyond the Release suite, run by ./test.sh after it (./test.sh --quick
# skips them):
#   1. the whole suite again in a sanitizer build (build-asan: AddressSanitizer and
#      UndefinedBehaviorSanitizer, nothing recovered, leak detection on);
#   2. valgrind memcheck over the runner (2000 rows) and over short window runs on the
#      offscreen platform (the stress suite with few pairs: it asserts state only, since
#      valgrind computes x87 values at double precision);
#   3. the libFuzzer targets (clang), each for a bounded time from the seed corpora.
# Any report fails the script.
#   scripts/deep-checks.sh [RELEASE_BUILD_DIR]     (default: build, already built)
# FUZZ_SECONDS (default 30) sets the time of each fuzz target.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-"$root/build"}
fuzz_seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc)

step() { printf '\n== deep checks: %s\n' "$*" >&2; }

# --- 1. sanitizers ------------------------------------------------------------------------
step "sanitizer build (build-asan)"
asan="$root/build-asan"
if [[ ! -f $asan/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTREAMDET_SANITIZE=ON -DSTREAMDET_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$asan" --parallel "$jobs"
step "the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer"
# halt_on_error: the first report ends the test with a failure; LeakSanitizer runs at every
# exit. The window tests' own main names fontconfig's caches as the only leak it tolerates.
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
DBUS_SESSION_BUS_ADDRESS=disabled: \
  ctest --test-dir "$asan" --output-on-failure --parallel "$jobs"

# --- 2. valgrind ---------------------------------------------------------------------------
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect
          --suppressions="$root/scripts/valgrind.supp"
          # the test binaries count their own new[]: let them keep their allocator
          --soname-synonyms=somalloc=nouserintercepts)
summary() {
  grep -E 'ERROR SUMMARY|in use at exit|All heap blocks were freed|definitely lost|indirectly lost' "$1" |
    sed 's/^==[0-9]*== */  /' >&2
}

step "valgrind memcheck: streamdet-cli --rows 2000 --quiet"
log=$(mktemp)
if ! "${memcheck[@]}" "$release/cli/streamdet-cli" --rows 2000 --quiet >"$log" 2>&1; then
  cat "$log" >&2; exit 1
fi
summary "$log"

step "valgrind memcheck: window runs on the offscreen platform (ui_stress_test, 20 pairs)"
if ! QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: STREAMDET_STRESS_PAIRS=20 \
     "${memcheck[@]}" "$release/tests/ui_stress_test" \
       --gtest_filter='WindowStress.ClickPairsAtRandomMoments:WindowStress.FailedAllocation*' \
       >"$log" 2>&1; then
  cat "$log" >&2; exit 1
fi
grep -E 'click pairs survived|PASSED' "$log" | sed 's/^/  /' >&2
summary "$log"
rm -f "$log"

# --- 3. fuzzing ----------------------------------------------------------------------------
step "libFuzzer targets, ${fuzz_seconds} s each"
fuzz="$root/build-fuzz"
if [[ ! -f $fuzz/CMakeCache.txt ]]; then
  cmake -S "$root/fuzz" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$fuzz" --parallel "$jobs"
for target in float_to_str command_line; do
  # New inputs go to the working corpus in the build tree; the committed seeds stay as they are.
  corpus="$fuzz/corpus-$target"
  mkdir -p "$corpus"
  log="$fuzz/$target.log"
  if ! (cd "$fuzz" && "./fuzz_$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
          "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1); then
    tail -n 60 "$log" >&2
    echo "deep checks: fuzz_$target found a failing input (kept in $fuzz as crash-*)" >&2
    exit 1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "  fuzz_$target: $executions executions in ${fuzz_seconds} s, no failure" >&2
done

step "all passed"
