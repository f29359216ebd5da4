#!/usr/bin/env bash
# Installs and builds what is missing (scripts/bootstrap.sh test; with --quick only what the
# Release suite needs, scripts/bootstrap.sh quick) and runs every test: the Release suite
# (ctest --preset default), the Windows build's suite under Wine (build-windows/;
# scripts/windows-checks.sh), the 64-bit ARM build's under qemu-user, the same bytes from the
# 32-bit x86 and ARM, RISC-V, IBM Z and POWER builds, and the WebAssembly builds' under Node.js
# and Chromium (build-arm64/, build-i386/ ..., build-web/; scripts/cross-checks.sh), then
# the source checks over the three builds (clang-format, clang-tidy, the layers; scripts/lint.sh)
# and the deep checks (sanitizer builds, valgrind, fuzzing, the stress tests;
# scripts/deep-checks.sh).
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   the Release suite only
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quick=0
for argument in "$@"; do
  case $argument in
    --quick) quick=1 ;;
    *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
  esac
done
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
if ((quick)); then
  "$root/scripts/bootstrap.sh" quick
else
  "$root/scripts/bootstrap.sh" test
fi
(cd "$root" && ctest --preset default)
((quick)) && exit 0
"$root/scripts/windows-checks.sh"
"$root/scripts/cross-checks.sh"
"$root/scripts/lint.sh" -B "$root/build" -W "$root/build-windows" -E "$root/build-web"
"$root/scripts/deep-checks.sh" "$root/build"
