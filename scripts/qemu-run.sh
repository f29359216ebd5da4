#!/usr/bin/env bash
# Runs a 64-bit ARM Linux program under qemu-user with Debian's cross root as its system (its
# loader and C library): the linux-arm64 build's cross-compiling emulator and the launcher of
# the runner's process tests.
#   scripts/qemu-run.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$@"
