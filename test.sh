#!/usr/bin/env bash
# Builds what is missing and runs every test: the Release suite, the Windows build's suite
# under Wine (build-windows/), then the source checks (clang-format, clang-tidy;
# scripts/lint.sh) and the deep checks (sanitizer build, valgrind, fuzzing;
# scripts/deep-checks.sh).
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   the Release suite only
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quick=0
for argument in "$@"; do
  case $argument in
    --quick) quick=1 ;;
    *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
  esac
done
"$root/scripts/bootstrap.sh" "$root/build"
(cd "$root/build" && DBUS_SESSION_BUS_ADDRESS=disabled: ctest --output-on-failure --parallel "$(nproc)")
((quick)) && exit 0
"$root/scripts/windows-checks.sh"
"$root/scripts/lint.sh" -B "$root/build"
"$root/scripts/deep-checks.sh" "$root/build"
