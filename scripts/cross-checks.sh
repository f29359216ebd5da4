#!/usr/bin/env bash
# The builds for other processors and runtimes, each a preset: cross-compiled into its build
# folder and tested through its emulator, against the x86-64 Linux build of build/ (built
# first):
#   linux-arm64    64-bit ARM Linux (build-arm64/): every suite under qemu-aarch64
#   web            WebAssembly (build-web/): under Node.js the suites of the arithmetic and
#                  the kernels (the kernels against the literal oracle, the records' product
#                  and determinant, the stream's pass, the boundary table) and the runner,
#                  compared likewise; the page in Chromium, Firefox ESR and WebKitGTK
#                  (tests/web/page_test.py)
#   linux-i386, linux-armhf, linux-riscv64, linux-s390x, linux-ppc64el
#                  32-bit x86 (natively), 32-bit ARM, 64-bit RISC-V, big-endian IBM Z and
#                  64-bit POWER (build-i386/ ...; scripts/qemu-run.sh): what proves the same
#                  bytes and the byte order, and no more (the other suites repeat there what
#                  64-bit ARM shows, at the price of their emulated minutes): the library's
#                  arithmetic against the x87 unit's results over the boundary table, and the
#                  whole run as csv on four threads and as text on one (every step's numbers
#                  as text and as exact decimals and images), byte for byte the x86-64
#                  runner's; the MPI front end's messages as the bytes they travel as;
#                  on 32-bit x86, which runs natively, the
#                  arithmetic's suite too (the portable code without a 128-bit type against
#                  the unit itself, random operands of every class)
#   scripts/cross-checks.sh [--all-suites] [PRESET...]   (default: every one above)
# --all-suites builds and runs every suite of the presets named, the last five too.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
all_suites=0
if [[ ${1:-} == --all-suites ]]; then
  all_suites=1
  shift
fi
presets=("$@")
((${#presets[@]})) || presets=(linux-arm64 web linux-i386 linux-armhf linux-riscv64 linux-s390x linux-ppc64el)
parallel=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# What ./test.sh runs of the last five: two presets at a time, each into its own log (printed
# when it ends), so that one's configuring and single-threaded steps overlap the other's build.
checks() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  local targets=(streamdet-cli boundary_table_test mpi_messages_test)
  local tests='FullRun\.|BoundaryTable\.|MpiMessages\.'
  if [[ $preset == linux-i386 ]]; then
    targets+=(extended_arithmetic_test)
    tests+='|ExtendedArithmetic\.'
  fi
  cmake --build --preset "$preset" --target "${targets[@]}"
  ctest --preset "$preset" --parallel "$parallel" -R "^($tests)"
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A running=()
failed=()
finish_one() {
  local pid
  wait -n -p pid "${!running[@]}" && status=0 || status=$?
  local preset=${running[$pid]}
  unset "running[$pid]"
  cat "$logs/$preset"
  ((status == 0)) || failed+=("$preset")
}
for preset in "${presets[@]}"; do
  case $preset in
    linux-arm64 | web) all=1 ;;
    *) all=$all_suites ;;
  esac
  if ((all)); then
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" --parallel "$parallel"
    continue
  fi
  ((${#running[@]} < 2)) || finish_one
  checks "$preset" >"$logs/$preset" 2>&1 &
  running[$!]=$preset
done
while ((${#running[@]})); do finish_one; done
if ((${#failed[@]})); then
  echo "cross-checks: failed: ${failed[*]}" >&2
  exit 1
fi
