#!/usr/bin/env bash
# What MPI costs over threads on one host: the same run as one process with J jobs, as 2 ranks
# of J/2 jobs and as J ranks of 1 job, the three side by side in each repetition, the median
# wall time of each (the output goes to /dev/null; every run's output is the same bytes).
#   bench/mpi/mpi-bench.sh [BUILD_DIR [ROWS [JOBS [REPETITIONS]]]]   (build 100000 14 3)
set -euo pipefail
build=${1:-build}
rows=${2:-100000}
jobs=${3:-14}
repetitions=${4:-3}
mpirun=(mpirun --oversubscribe --bind-to none)
((EUID == 0)) && mpirun+=(--allow-run-as-root)

seconds() {  # the wall time of a command, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A times=()
for ((r = 0; r < repetitions; ++r)); do
  times[threads]+="$(seconds "$build/cli/streamdet-cli" --rows "$rows" --format csv --jobs "$jobs") "
  times[ranks2]+="$(seconds "${mpirun[@]}" -n 2 "$build/cli/streamdet-mpi" --rows "$rows" --format csv --jobs $((jobs / 2))) "
  times[ranksJ]+="$(seconds "${mpirun[@]}" -n "$jobs" "$build/cli/streamdet-mpi" --rows "$rows" --format csv --jobs 1) "
done
for key in threads ranks2 ranksJ; do
  case $key in
    threads) what="1 process x $jobs jobs" ;;
    ranks2) what="2 ranks x $((jobs / 2)) jobs" ;;
    ranksJ) what="$jobs ranks x 1 job" ;;
  esac
  printf '%-22s %s s (median of %d)\n' "$what" "$(tr ' ' '\n' <<<"${times[$key]}" | grep . | median)" "$repetitions"
done
