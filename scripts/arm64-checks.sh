#!/usr/bin/env bash
# The 64-bit ARM Linux build: cross-compiles the linux-arm64 preset into build-arm64/ and runs
# its suites under qemu-aarch64 (scripts/qemu-run.sh): the library's and the runner's suites,
# the runner's process tests against the ARM runner, and a whole run against the x86-64
# runner of build/ (built first), byte for byte.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if [[ ! -f build-arm64/CMakeCache.txt ]]; then
  cmake --preset linux-arm64 >/dev/null
fi
cmake --build --preset linux-arm64
ctest --preset linux-arm64 --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
