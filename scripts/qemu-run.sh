#!/usr/bin/env bash
# Runs a Linux program built for another Debian architecture: under qemu-user with Debian's
# cross root as its system (its loader and C library), the emulator chosen from the program's
# own ELF header (class, byte order, machine); a 32-bit x86 program natively. The cross
# builds' emulator (cmake/debian-cross.cmake) and the launcher of the runner's process tests.
#   scripts/qemu-run.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
program=$1
# Bytes 4 (class: 1 32-bit, 2 64-bit), 5 (byte order: 1 little, 2 big), 18-19 (machine).
read -r class order machine0 machine1 < <(od -An -tu1 -j4 -N16 -- "$program" |
  tr -s ' \n' ' ' | awk '{print $1, $2, $15, $16}')
if ((order == 2)); then machine=$((machine0 * 256 + machine1)); else machine=$((machine1 * 256 + machine0)); fi
case $class:$order:$machine in
  1:1:3)
    # i386: this kernel runs it, with what the caller asks qemu-user to set in the program's
    # environment alone (QEMU_SET_ENV=VAR=value,...; a preloaded library, say) set here.
    if [[ -n ${QEMU_SET_ENV:-} ]]; then
      IFS=, read -r -a settings <<<"$QEMU_SET_ENV"
      unset QEMU_SET_ENV
      exec env "${settings[@]}" "$@"
    fi
    exec "$@"
    ;;
  1:1:40) exec qemu-arm -L /usr/arm-linux-gnueabihf "$@" ;;
  2:1:183) exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$@" ;;
  2:1:243) exec qemu-riscv64 -L /usr/riscv64-linux-gnu "$@" ;;
  2:2:22) exec qemu-s390x -L /usr/s390x-linux-gnu "$@" ;;
  2:1:21) exec qemu-ppc64le -L /usr/powerpc64le-linux-gnu "$@" ;;
  *)
    echo "qemu-run.sh: $program: no emulator for ELF class $class, byte order $order, machine $machine" >&2
    exit 126
    ;;
esac
