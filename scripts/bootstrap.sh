#!/usr/bin/env bash
# Installs the Debian packages a set of tasks needs that the machine lacks, then configures
# and builds that set's preset (CMakePresets.json):
#   scripts/bootstrap.sh run    building and starting the window: preset program (build-program/)
#   scripts/bootstrap.sh test   everything ./test.sh runs (also the default): preset default (build/)
# Idempotent: with every package present it asks nothing of apt, and a configured build
# directory is only brought up to date. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
set_name=${1:-test}

# What building and starting the window needs.
run_packages=(
  cmake g++ ninja-build pkg-config  # the build
  qt6-base-dev                      # the window system
  nlohmann-json3-dev                # the form descriptions' reader
  fonts-dejavu-core                 # the window's text
)
# What ./test.sh needs besides: one line per tool, with what uses it.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev             # the suites and the benchmarks
  xvfb xauth xdotool x11-apps                            # the real window on Xvfb (xvfb_test)
  locales                                                # locale sources for a decimal-comma locale
  dpkg-dev file desktop-file-utils appstream groff-base man-db lintian  # packaging and its checks
  clang-format clang-tidy                                # scripts/lint.sh
  valgrind clang libclang-rt-14-dev                      # the deep checks: memcheck, libFuzzer
  libopenmpi-dev openmpi-bin                             # streamdet-mpi and its tests under mpirun
  g++-mingw-w64-x86-64-posix googletest                  # the Windows build (cmake --preset windows)
  wine wine64 fonts-wine nsis                            # its tests under Wine and its installer
  g++-aarch64-linux-gnu qemu-user                        # 64-bit ARM (cmake --preset linux-arm64)
  emscripten nodejs                                      # WebAssembly (cmake --preset web)
)

case $set_name in
  run) packages=("${run_packages[@]}") preset=program ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") preset=default ;;
  *) echo "usage: scripts/bootstrap.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}" >&2
  if ((EUID == 0)); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "bootstrap: these packages are missing and neither root nor sudo is available:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
