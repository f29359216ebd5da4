#!/usr/bin/env bash
# The checks that go beyond the Release suite, run by ./test.sh after it (./test.sh --quick
# skips them):
#   1. the whole suite again in the sanitizers preset (build-asan: AddressSanitizer and
#      UndefinedBehaviorSanitizer, nothing recovered, leak detection on);
#   2. the tests that run threads (names matching Threads or Parallel) in the
#      thread-sanitizer preset (build-tsan);
#   3. valgrind memcheck over the runner (2000 rows; 300 with the portable arithmetic) and over
#      short window runs on the offscreen platform (the stress suite with few pairs: it asserts
#      state only, since valgrind computes x87 values at double precision);
#   then 20 million random operand pairs of the portable arithmetic against the x87 unit;
#   4. the stress tests of the Release build (label "stress", which the Release suite leaves
#      out: ctest --preset stress), such as twenty real windows closed by signals on Xvfb;
#   5. streamdet-mpi on four simulated hosts over TCP (label "cluster": network and mount
#      namespaces on a bridge, a host cut off, a delayed link; ctest --preset cluster), as root
#      where this machine allows new namespaces, else skipped with the reason;
#   6. the libFuzzer targets (clang, preset fuzz of fuzz/), each for a bounded time from the
#      seed corpora.
# Any report fails the script. Builds and test runs are the presets' (CMakePresets.json), so
# `cmake --preset NAME`, `cmake --build --preset NAME` and `ctest --preset NAME` repeat a step.
#   scripts/deep-checks.sh [RELEASE_BUILD_DIR]     (default: build, already built)
# FUZZ_SECONDS (default 30) sets the time of each fuzz target; CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL the jobs (default: every core).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=$(cd "${1:-$root/build}" && pwd)
fuzz_seconds=${FUZZ_SECONDS:-30}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
cd "$root"

step() { printf '\n== deep checks: %s\n' "$*" >&2; }

# Configures, builds and tests one preset. The sanitizers' options (halt on the first report,
# leak detection...) are in its test preset; the window tests' own main names fontconfig's
# caches as the only leak LeakSanitizer tolerates.
preset() {
  step "$2"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

# --- 1. and 2. sanitizers -----------------------------------------------------------------
preset sanitizers "the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
preset thread-sanitizer "the tests that run threads under ThreadSanitizer (build-tsan)"

# --- 3. valgrind ---------------------------------------------------------------------------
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

# The portable kernels too, in the vector lanes where the processor has them: memcheck sees a
# lane that reads a value nothing wrote, which the sanitizers do not.
step "valgrind memcheck: streamdet-cli --rows 300 --quiet --arithmetic portable"
if ! "${memcheck[@]}" "$release/cli/streamdet-cli" --rows 300 --quiet --arithmetic portable \
     >"$log" 2>&1; then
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

step "the portable arithmetic against the x87 unit: 20 million random operand pairs"
STREAMDET_ARITHMETIC_PAIRS=20000000 "$release/tests/extended_arithmetic_test" \
  --gtest_filter='ExtendedArithmetic.RandomPairs*' --gtest_brief=1 >&2

# --- 4. stress tests -----------------------------------------------------------------------
step "the stress tests of the Release build (label stress)"
DBUS_SESSION_BUS_ADDRESS=disabled: ctest --test-dir "$release" -L stress --output-on-failure

# --- 5. simulated hosts -----------------------------------------------------------------
step "streamdet-mpi on simulated hosts over TCP (label cluster)"
why_not=$("$root/tests/cli/cluster/cluster.sh" check)
if [[ ! -x $release/tests/cli_cluster_test ]]; then
  echo "  skipped: this build has no streamdet-mpi (Open MPI not found)" >&2
elif [[ -n $why_not ]]; then
  echo "  skipped: $why_not" >&2
else
  ctest --test-dir "$release" -L cluster --output-on-failure
fi

# --- 6. fuzzing ----------------------------------------------------------------------------
step "libFuzzer targets, ${fuzz_seconds} s each"
fuzz="$root/build-fuzz"
(cd "$root/fuzz" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)
for target in float_to_str command_line extended_arithmetic; do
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
