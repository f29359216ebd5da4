#!/usr/bin/env bash
# Where a job's fixed start goes, on one host: mpirun starting RANKS processes that do nothing
# (mpirun -n RANKS true), the same processes joining MPI and leaving it (MPI_Init and
# MPI_Finalize, with the shared-memory layer taken at once as streamdet-mpi takes it), and a
# one-step job of streamdet-mpi (all of it: the two above plus its own agreeing, dealing and
# summary). Each in turn in every repetition; the medians, and the differences between them.
#   bench/mpi/start-bench.sh [BUILD_DIR [RANKS [REPETITIONS]]]   (build 8 9)
set -euo pipefail
build=${1:-build}
ranks=${2:-8}
repetitions=${3:-9}
mpi=$build/cli/streamdet-mpi
mpirun=(mpirun --oversubscribe --bind-to none)
((EUID == 0)) && mpirun+=(--allow-run-as-root)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/hello.c" <<'END'
#include <mpi.h>
int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    MPI_Finalize();
    return 0;
}
END
mpicc -O2 -o "$work/hello" "$work/hello.c"

# shellcheck source=./timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
# The wall time of a command, in seconds, with its output dropped (instead of timing.sh's).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "start-bench: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

t=() h=() s=()
for ((r = 0; r < repetitions; ++r)); do
  t+=("$(seconds "${mpirun[@]}" -n "$ranks" true)")
  h+=("$(seconds "${mpirun[@]}" -n "$ranks" -x OMPI_MCA_pml=ob1 "$work/hello")")
  s+=("$(seconds "${mpirun[@]}" -n "$ranks" "$mpi" --rows 50 --quiet --jobs 1)")
done
mt=$(printf '%s\n' "${t[@]}" | median)
mh=$(printf '%s\n' "${h[@]}" | median)
ms=$(printf '%s\n' "${s[@]}" | median)
printf 'mpirun -n %d true                     %6s s\n' "$ranks" "$mt"
printf 'MPI_Init + MPI_Finalize               %6s s   (+%s over true)\n' "$mh" \
  "$(awk -v a="$mh" -v b="$mt" 'BEGIN { printf "%.3f", a - b }')"
printf 'streamdet-mpi, one step               %6s s   (+%s over MPI alone)\n' "$ms" \
  "$(awk -v a="$ms" -v b="$mh" 'BEGIN { printf "%.3f", a - b }')"
