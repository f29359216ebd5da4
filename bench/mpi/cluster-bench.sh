#!/usr/bin/env bash
# What a network costs a job: 3 ranks of J jobs on three simulated hosts over TCP
# (tests/cli/cluster/cluster.sh: network namespaces on a bridge, mpirun's daemons started
# through the namespaces, Open MPI's TCP layer only), the same with one host behind a link of
# 5 ms +- 2 ms each way (vde_switch + wirefilter), against the same 3 ranks on one host
# (mpirun -n 3, shared memory), all on the same CPUS (taskset; 3 x J of them), each case
# with csv on standard output (every line crosses the network to rank 0) and with --quiet.
# Every case runs once in each repetition, in turn; the median wall time of each, and the
# one host's time over it (1.00: as fast as one host). As root (the namespaces).
#   bench/mpi/cluster-bench.sh [BUILD_DIR [ROWS [JOBS [REPETITIONS [CPUS]]]]]
#                                                          (build 100000 2 5 0-5)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
rows=${2:-100000}
jobs=${3:-2}
repetitions=${4:-5}
cpus=${5:-0-$((3 * jobs - 1))}
cluster=$root/tests/cli/cluster/cluster.sh
why_not=$("$cluster" check)
[[ -z $why_not ]] || { echo "cluster-bench: $why_not" >&2; exit 1; }
mpi=$build/cli/streamdet-mpi
work=$(mktemp -d "$build/cluster-bench.XXXXXX")
plain=$work/plain delayed=$work/delayed
cleanup() {
  "$cluster" down "$plain" || true
  "$cluster" down "$delayed" || true
  rm -rf "$work"
}
trap cleanup EXIT
"$cluster" up "$plain" 3
"$cluster" up "$delayed" 3
"$cluster" delay "$delayed" h3 5 2
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 LC_ALL=C

# shellcheck source=./timing.sh
source "$root/bench/mpi/timing.sh"
bench_name=cluster-bench bench_err=$work/err

# mpirun on h1 of cluster $1: one host (3 ranks there), or the three over TCP.
job() {
  local dir=$1 where=$2
  shift 2
  local mpirun=(mpirun --bind-to none)
  if [[ $where == one ]]; then
    mpirun+=(--oversubscribe -n 3)
  else
    mpirun+=(--hostfile "$dir/hostfile" -n 3 --mca plm_rsh_agent "$root/tests/cli/cluster/rsh.sh"
             --mca btl tcp,self --mca btl_tcp_if_include eth0 --mca oob_tcp_if_include eth0)
  fi
  STREAMDET_CLUSTER_DIR=$dir taskset -c "$cpus" "$cluster" on "$dir" h1 \
    "${mpirun[@]}" "$mpi" --rows "$rows" --jobs "$jobs" "$@"
}

names=(one-csv tcp-csv delay-csv one-quiet tcp-quiet delay-quiet)
declare -A what=(
  [one-csv]="one host, 3 x $jobs jobs, csv"
  [tcp-csv]="3 hosts over TCP, csv"
  [delay-csv]="3 hosts, one delayed, csv"
  [one-quiet]="one host, 3 x $jobs jobs, --quiet"
  [tcp-quiet]="3 hosts over TCP, --quiet"
  [delay-quiet]="3 hosts, one delayed, --quiet"
)
run() {
  case $1 in
    one-csv) seconds job "$plain" one --format csv ;;
    tcp-csv) seconds job "$plain" tcp --format csv ;;
    delay-csv) seconds job "$delayed" tcp --format csv ;;
    one-quiet) seconds job "$plain" one --quiet ;;
    tcp-quiet) seconds job "$plain" tcp --quiet ;;
    delay-quiet) seconds job "$delayed" tcp --quiet ;;
  esac
}

echo "cluster-bench: $rows rows, 3 ranks x $jobs jobs on CPUs $cpus, h1 to h3 delayed:" \
  "$("$cluster" on "$delayed" h1 ping -q -c 5 -i 0.2 h3 | tail -n 1)" >&2
median_of_rounds
for name in "${names[@]}"; do
  base=${medians[one-${name#*-}]}
  ratio=$(awk -v t="$base" -v m="${medians[$name]}" 'BEGIN { printf "%.2f", t / m }')
  printf '%-36s %7s s   one host/this %s   (median of %d)\n' "${what[$name]}" "${medians[$name]}" "$ratio" "$repetitions"
done
