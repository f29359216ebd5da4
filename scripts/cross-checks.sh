#!/usr/bin/env bash
# The builds for other processors and runtimes, each a preset: cross-compiled into its build
# folder and tested through its emulator, against the x86-64 Linux build of build/ (built
# first):
#   linux-arm64  64-bit ARM Linux (build-arm64/): the suites under qemu-aarch64
#                (scripts/qemu-run.sh), a whole run compared with the x86-64 runner's
#   web          WebAssembly (build-web/): the runner under Node.js, compared likewise, and
#                the page in Chromium, Firefox ESR and WebKitGTK (tests/web/page_test.py)
#   scripts/cross-checks.sh [PRESET...]   (default: every one above)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
presets=("$@")
((${#presets[@]})) || presets=(linux-arm64 web)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
done
