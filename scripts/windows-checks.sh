#!/usr/bin/env bash
# The Windows build: cross-compiles the windows preset into build-windows/, runs clang-tidy
# over the sources only that build compiles (scripts/lint.sh checks the Linux build's), and
# runs its suite under Wine: the suites built for Windows, and the runner's process tests of
# the Linux build (build/, built first) against streamdet-cli.exe.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build-windows
cd "$root"
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  cmake --preset windows >/dev/null
fi
cmake --build --preset windows --parallel

compiled() {
  grep -o '"file": *"[^"]*"' "$1/compile_commands.json" | sed 's/^"file": *"//; s/"$//' | sort -u
}
mapfile -t windows_only < <(comm -13 <(compiled "$root/build") <(compiled "$build_dir") |
  grep "^$root/" | grep -v "^$build_dir/")
if ((${#windows_only[@]})); then
  # clang finds MinGW's C library by itself, not GCC's C++ library beside it.
  cxx=/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-g++-posix -dumpversion)/include/c++
  printf '%s\0' "${windows_only[@]}" |
    xargs -0 -P "$(nproc)" -n 1 clang-tidy -p "$build_dir" --quiet \
      --extra-arg=--target=x86_64-w64-mingw32 \
      "--extra-arg=-isystem$cxx" "--extra-arg=-isystem$cxx/x86_64-w64-mingw32" \
      2> >(grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' >&2) ||
    { echo "windows-checks: clang-tidy found the faults above" >&2; exit 1; }
fi

# The window suites need an X display for Wine: a private Xvfb (Wine waits for ever without
# one), large enough for the window at 192 DPI; then Wine's server and services, which take
# the screen from the display they start on.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
stop() {
  streamdet_wine_stop
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap stop EXIT
for _ in $(seq 100); do
  [[ -s $display_file ]] && break
  sleep 0.1
done
[[ -s $display_file ]] || { echo "windows-checks: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$display_file")
export DISPLAY
# shellcheck source=./wine-env.sh
source "$root/scripts/wine-env.sh" "$build_dir"
# Every failure counts: Wine's programs start with the address space they ask for
# (wine-env.sh), which ended the one way Wine lost a process before its main.
ctest --preset windows --parallel "$(nproc)"
