#!/usr/bin/env bash
# Installs the Debian packages a set of tasks needs that the machine lacks, then configures
# and builds that set's preset (CMakePresets.json):
#   scripts/bootstrap.sh run    building and starting the window (./run.sh): preset program
#                               (build-program/)
#   scripts/bootstrap.sh quick  the Release suite (./test.sh --quick): preset default (build/)
#   scripts/bootstrap.sh test   everything ./test.sh runs (also the default): preset default
# Idempotent: with every package present it asks nothing of apt, and a configured build
# directory is only brought up to date. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
set_name=${1:-test}

# The packages, in groups by what uses them; one line per tool.
# Building and starting the window.
run_packages=(
  cmake g++ ninja-build pkg-config  # the build
  qt6-base-dev                      # the window system
  libxcb1-dev                       # the dialogs' X11 title (vcl/qt/X11Title.cpp)
  nlohmann-json3-dev                # the form descriptions' reader
  fonts-dejavu-core                 # the window's text
)
# The Release suite (ctest --preset default).
suite_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev             # the suites and the benchmarks
  xvfb xauth xdotool x11-apps                            # the real window on Xvfb (xvfb_test)
  openbox                                                # a window manager's frame (xvfb_test)
  x11-utils                                              # xprop: the dialog's title (vcl_qt_test)
  locales                                                # locale sources for a decimal-comma locale
  unicode-data libicu-dev                                # the separator's categories: their source, a check
  acl attr                                               # --output against the shell's >: ACLs, attributes
  dpkg-dev file desktop-file-utils appstream groff-base man-db lintian  # packaging and its checks
)
# streamdet-mpi and its tests under mpirun (built and run by the Release suite where present).
mpi_packages=(libopenmpi-dev openmpi-bin)
# streamdet-mpi on simulated hosts (ctest --preset cluster, run by scripts/deep-checks.sh):
# namespaces, links and bridges, the partition's drop rules, the delayed link's hub and filter,
# a round trip's time.
cluster_packages=(util-linux iproute2 nftables vde-switch vde-wirefilter iputils-ping)
# scripts/lint.sh.
lint_packages=(clang-format clang-tidy)
# scripts/deep-checks.sh: memcheck, libFuzzer.
deep_packages=(valgrind clang libclang-rt-14-dev)
# scripts/windows-checks.sh: the Windows build (cmake --preset windows), its tests under Wine
# and its installer.
windows_packages=(
  g++-mingw-w64-x86-64-posix googletest
  wine wine64 fonts-wine nsis
)
# scripts/cross-checks.sh: the other Debian architectures (cmake --preset linux-arm64,
# linux-i386, linux-armhf, linux-riscv64, linux-s390x, linux-ppc64el) under qemu-user, and
# WebAssembly (cmake --preset web) under Node.js and the page in three engines: Chromium
# (chromium-driver), Firefox ESR (its own Marionette protocol) and WebKitGTK (python3-gi on
# Xvfb, X input through xdotool).
cross_packages=(
  g++-aarch64-linux-gnu g++-i686-linux-gnu g++-arm-linux-gnueabihf  # the cross compilers
  g++-riscv64-linux-gnu g++-s390x-linux-gnu g++-powerpc64le-linux-gnu
  qemu-user
  googletest                                                        # built for each target
  emscripten nodejs
  chromium chromium-driver python3-selenium
  firefox-esr
  gir1.2-webkit2-4.1 python3-gi python3-gi-cairo xvfb xdotool
)

# Each set: the groups its command uses, and the preset it builds. A new kind of check adds
# its group above and its name to `test` (and a set of its own where it has a command).
declare -A set_groups=(
  [run]="run"
  [quick]="run suite"
  [test]="run suite mpi cluster lint deep windows cross"
)
declare -A set_presets=([run]=program [quick]=default [test]=default)

if [[ -z ${set_groups[$set_name]:-} ]]; then
  echo "usage: scripts/bootstrap.sh [run|quick|test]" >&2
  exit 2
fi
packages=()
for group in ${set_groups[$set_name]}; do
  declare -n group_packages="${group}_packages"
  packages+=("${group_packages[@]}")
  unset -n group_packages
done
preset=${set_presets[$set_name]}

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
