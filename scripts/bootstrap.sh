#!/usr/bin/env bash
# Installs whatever this project needs that the machine lacks, then configures and builds.
#   scripts/bootstrap.sh [BUILD_DIR [extra cmake arguments...]]
# Idempotent: with every package present it asks nothing of apt, and a configured build
# directory is only rebuilt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$root/build"}
shift || true

# Every Debian package the build, the tests and the window need.
packages=(
  cmake g++ ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  xvfb xauth xdotool x11-apps fonts-dejavu-core
  locales  # the sources the runner's tests build a decimal-comma locale from
  dpkg-dev file desktop-file-utils appstream groff-base man-db  # packaging and its checks
  clang-format clang-tidy  # scripts/lint.sh
  valgrind clang libclang-rt-14-dev  # the deep checks: memcheck, libFuzzer
  g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev  # the Windows build (cmake --preset windows)
  wine wine64 fonts-wine nsis  # its tests under Wine and its installer
)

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

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi
cmake --build "$build_dir" --parallel
