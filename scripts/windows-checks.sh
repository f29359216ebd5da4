#!/usr/bin/env bash
# The Windows build: cross-compiles the windows preset into build-windows/ and runs its suite
# under Wine: the suites built for Windows, and the runner's process tests of the Linux build
# (build/, built first: without its cli_test this script fails) against streamdet-cli.exe.
# scripts/lint.sh -W build-windows checks the sources only this build compiles.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build-windows
cd "$root"
host_cli_test=$root/build/tests/cli_test
if [[ ! -x $host_cli_test ]]; then
  echo "windows-checks: $host_cli_test is missing: the runner's process tests cannot run against" >&2
  echo "  streamdet-cli.exe (build the default preset first: cmake --build --preset default)" >&2
  exit 1
fi
# Configured every time: the list of the runner's process tests comes from that cli_test.
cmake --preset windows >/dev/null
cmake --build --preset windows

# The window suites need an X display for Wine: a private Xvfb (Wine waits for ever without
# one), large enough for the window at 192 DPI, that does not reset when its last client
# leaves (a client connecting meanwhile would be turned away); then Wine's server and
# services, which take the screen from the display they start on.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
stop() {
  streamdet_wine_stop
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap stop EXIT
# Xvfb writes its display number once it listens: wait for that (a minute at most).
for _ in $(seq 600); do
  [[ -s $display_file ]] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[[ -s $display_file ]] || { echo "windows-checks: Xvfb did not start within a minute" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$display_file")
export DISPLAY
# shellcheck source=./wine-env.sh
source "$root/scripts/wine-env.sh" "$build_dir"
# Every failure counts: Wine's programs start with the address space they ask for
# (wine-env.sh), which ended the one way Wine lost a process before its main.
ctest --preset windows --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure
