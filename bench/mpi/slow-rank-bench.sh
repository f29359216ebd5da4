#!/usr/bin/env bash
# Whether a slow rank sets the pace: 2 ranks x J jobs alone (A) against the same 2 ranks plus a
# third of 1 job on a CPU that a busy loop shares (B), csv into --output, alternating A and B
# so that a busy machine weighs on both alike. The fast ranks run on CPUs 0..2J-1, the slow
# rank and the busy loop on CPU 2J. Prints each median and A/B (1.00: the slow rank costs
# nothing; below: it holds the others back).
#   bench/mpi/slow-rank-bench.sh [BUILD_DIR [ROWS [JOBS [REPETITIONS]]]]   (build 300000 4 3)
set -euo pipefail
build=${1:-build}
rows=${2:-300000}
jobs=${3:-4}
repetitions=${4:-3}
mpi=$build/cli/streamdet-mpi
mpirun=(mpirun --oversubscribe --bind-to none)
((EUID == 0)) && mpirun+=(--allow-run-as-root)
fast="0-$((2 * jobs - 1))"
slow=$((2 * jobs))
out=$(mktemp)
taskset -c "$slow" sh -c 'while :; do :; done' &
hog=$!
trap 'kill $hog; rm -f "$out" "$out".err' EXIT

# shellcheck source=./timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_name=slow-rank-bench bench_err=$out.err

run=(--rows "$rows" --format csv --output "$out")
alone=() slowed=()
for ((r = 0; r < repetitions; ++r)); do
  alone+=("$(seconds "${mpirun[@]}" -n 2 taskset -c "$fast" "$mpi" "${run[@]}" --jobs "$jobs")")
  slowed+=("$(seconds "${mpirun[@]}" -n 2 taskset -c "$fast" "$mpi" "${run[@]}" --jobs "$jobs" : \
    -n 1 taskset -c "$slow" "$mpi" "${run[@]}" --jobs 1)")
done
a=$(printf '%s\n' "${alone[@]}" | median)
b=$(printf '%s\n' "${slowed[@]}" | median)
printf '2 ranks x %d jobs alone            %7s s   (%s)\n' "$jobs" "$a" "${alone[*]}"
printf 'the same plus a slow rank          %7s s   (%s)\n' "$b" "${slowed[*]}"
awk -v a="$a" -v b="$b" 'BEGIN { printf "alone/with the slow rank           %7.2f\n", a / b }'
