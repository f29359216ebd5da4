#!/usr/bin/env bash
# A whole run of the window's length from the Linux runner and from the Windows one under
# Wine: the same bytes on standard output, as csv and as text.
#   SameBytes.sh LINUX_RUNNER WINDOWS_RUNNER.exe LAUNCHER
set -euo pipefail
linux=$1 windows=$2 launcher=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for format in csv text; do
  LC_ALL=C "$linux" --format "$format" >"$work/linux.$format" 2>/dev/null
  LC_ALL=C "$launcher" "$windows" --format "$format" >"$work/windows.$format" 2>/dev/null
  if cmp "$work/linux.$format" "$work/windows.$format"; then
    echo "$format: $(wc -l <"$work/linux.$format") lines, the same bytes"
  else
    status=1
  fi
done
exit $status
