#!/usr/bin/env bash
# Whole runs from the x86-64 Linux runner and from a build for another system started through
# its launcher (Wine, qemu-user): the same bytes on standard output, run by run.
#   SameBytes.sh LINUX_RUNNER OTHER_RUNNER LAUNCHER 'OPTIONS OF RUN 1' ['OPTIONS OF RUN 2'...]
# Each run's options are split at spaces: "--format csv", "--format text --every 97".
set -euo pipefail
linux=$1 other=$2 launcher=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for run in "$@"; do
  read -r -a options <<<"$run"
  LC_ALL=C "$linux" "${options[@]}" >"$work/linux" 2>/dev/null
  LC_ALL=C "$launcher" "$other" "${options[@]}" >"$work/other" 2>/dev/null
  if cmp "$work/linux" "$work/other"; then
    echo "$run: $(wc -l <"$work/linux") lines, the same bytes"
  else
    status=1
  fi
done
exit $status
