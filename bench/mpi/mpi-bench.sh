#!/usr/bin/env bash
# What MPI costs over threads on one host: the same run as one process with J jobs (the
# baseline), as 2 ranks of J/2 jobs and as J ranks of 1 job, each with csv on standard output,
# csv into --output /dev/null and --quiet; beside them mpirun's own start (mpirun -n J true)
# and a one-step job of J ranks (the whole fixed cost of a job). The uneven case: 2 ranks of
# J/2 jobs into --output, one of them pinned to a quarter of J CPUs (taskset), as a rank on a
# busier or slower host than its --jobs says (the threads baseline is not pinned). Every case
# runs once in each repetition, in turn, so that a busy machine weighs on all alike; the median
# wall time of each, and the baseline's time over it (1.00: as fast as the threads).
#   bench/mpi/mpi-bench.sh [BUILD_DIR [ROWS [JOBS [REPETITIONS]]]]   (build 100000 8 3)
set -euo pipefail
build=${1:-build}
rows=${2:-100000}
jobs=${3:-8}
repetitions=${4:-3}
mpirun=(mpirun --oversubscribe --bind-to none)
((EUID == 0)) && mpirun+=(--allow-run-as-root)
cli=$build/cli/streamdet-cli
mpi=$build/cli/streamdet-mpi
half=$((jobs / 2))

# shellcheck source=./timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_name=mpi-bench bench_err=/tmp/mpi-bench-err.$$

names=(threads half-csv half-output half-quiet all-csv all-output all-quiet uneven mpirun-true one-step)
declare -A what=(
  [threads]="1 process x $jobs jobs, csv"
  [half-csv]="2 ranks x $half jobs, csv"
  [half-output]="2 ranks x $half jobs, --output"
  [half-quiet]="2 ranks x $half jobs, --quiet"
  [all-csv]="$jobs ranks x 1 job, csv"
  [all-output]="$jobs ranks x 1 job, --output"
  [all-quiet]="$jobs ranks x 1 job, --quiet"
  [uneven]="2 x $half jobs, one on $((jobs / 4)) CPUs"
  [mpirun-true]="mpirun -n $jobs true"
  [one-step]="$jobs ranks, one step"
)
run() {
  local run=(--rows "$rows" --format csv)
  case $1 in
    threads) seconds "$cli" "${run[@]}" --jobs "$jobs" ;;
    half-csv) seconds "${mpirun[@]}" -n 2 "$mpi" "${run[@]}" --jobs "$half" ;;
    half-output) seconds "${mpirun[@]}" -n 2 "$mpi" "${run[@]}" --jobs "$half" --output /dev/null ;;
    half-quiet) seconds "${mpirun[@]}" -n 2 "$mpi" "${run[@]}" --jobs "$half" --quiet ;;
    all-csv) seconds "${mpirun[@]}" -n "$jobs" "$mpi" "${run[@]}" --jobs 1 ;;
    all-output) seconds "${mpirun[@]}" -n "$jobs" "$mpi" "${run[@]}" --jobs 1 --output /dev/null ;;
    all-quiet) seconds "${mpirun[@]}" -n "$jobs" "$mpi" "${run[@]}" --jobs 1 --quiet ;;
    uneven) seconds "${mpirun[@]}" -n 1 "$mpi" "${run[@]}" --jobs "$half" --output /dev/null : \
      -n 1 taskset -c "0-$((jobs / 4 - 1))" "$mpi" "${run[@]}" --jobs "$half" --output /dev/null ;;
    mpirun-true) seconds "${mpirun[@]}" -n "$jobs" true ;;
    one-step) seconds "${mpirun[@]}" -n "$jobs" "$mpi" --rows 50 --quiet --jobs 1 ;;
  esac
}

trap 'rm -f /tmp/mpi-bench-err.$$' EXIT
median_of_rounds
for name in "${names[@]}"; do
  ratio=$(awk -v t="${medians[threads]}" -v m="${medians[$name]}" 'BEGIN { printf "%.2f", t / m }')
  case $name in mpirun-true | one-step) ratio="-" ;; esac
  printf '%-32s %7s s   threads/this %s   (median of %d)\n' "${what[$name]}" "${medians[$name]}" "$ratio" "$repetitions"
done
