# shellcheck shell=bash
# shellcheck disable=SC2154  # bench_name, bench_err, names, repetitions and run: the benchmark's
# Wall times for the MPI benchmarks, sourced by them:
#   seconds COMMAND...   the wall time of COMMAND, in seconds; a command that fails ends the
#                        benchmark with its standard error (kept in $bench_err meanwhile)
#   median               the median of the numbers on standard input, one a line
#   median_of_rounds     `run NAME` for each NAME of the array `names`, once each in turn in
#                        each of $repetitions rounds, so that a busy machine weighs on all
#                        alike; the median of each into the associative array `medians`
# The benchmark sets bench_name (for its messages) and bench_err (a file) before it times.

seconds() {
  local start end
  start=$(date +%s.%N)
  if ! "$@" >/dev/null 2>"$bench_err"; then
    echo "$bench_name: failed: $*" >&2
    cat "$bench_err" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

median_of_rounds() {
  local -A times=()
  local r name
  for ((r = 0; r < repetitions; ++r)); do
    for name in "${names[@]}"; do times[$name]+="$(run "$name") "; done
  done
  declare -gA medians=()
  for name in "${names[@]}"; do medians[$name]=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median); done
}
