#!/usr/bin/env bash
# Checks the project's own C++ sources: clang-format (.clang-format) must leave them as they
# are, clang-tidy (.clang-tidy) must find nothing in them, with the compile commands of the
# Linux build and, given them, of the Windows and the WebAssembly builds, and no include may
# run up a layer (scripts/check-layers.sh).
#   scripts/lint.sh [-B BUILD_DIR] [-W WINDOWS_BUILD_DIR] [-E WEB_BUILD_DIR] [FOLDER_OR_FILE...]
# Without paths it checks every tracked .cpp and .h. clang-tidy sees only the sources a build
# compiles: those of BUILD_DIR (default build/), then those only WINDOWS_BUILD_DIR compiles,
# for MinGW's target, then those only WEB_BUILD_DIR compiles (the page's window system, the
# runner's Node.js half), for Emscripten's (the fuzz targets build on their own, with clang:
# only clang-format checks them). Exits 1 when any of the three finds something, and says which.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build
windows_dir=
web_dir=
while (($#)); do
  case $1 in
    -B) build_dir=$(cd "$2" && pwd); shift 2 ;;
    -W) windows_dir=$(cd "$2" && pwd); shift 2 ;;
    -E) web_dir=$(cd "$2" && pwd); shift 2 ;;
    *) break ;;
  esac
done
cd "$root"

for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || { echo "lint: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done
if [[ -n $windows_dir && ! -f $windows_dir/compile_commands.json ]]; then
  echo "lint: $windows_dir has no compile_commands.json (configure it with cmake --preset windows)" >&2
  exit 2
fi
if [[ -n $web_dir && ! -f $web_dir/compile_commands.json ]]; then
  echo "lint: $web_dir has no compile_commands.json (configure it with cmake --preset web)" >&2
  exit 2
fi
if [[ ! -f $build_dir/compile_commands.json ]]; then
  if [[ $build_dir != "$root/build" ]]; then
    echo "lint: $build_dir has no compile_commands.json (configure it with cmake --preset NAME)" >&2
    exit 2
  fi
  cmake --preset default >/dev/null
fi

mapfile -t sources < <(git ls-files -- "${@:-.}" | grep -E '\.(cpp|h)$' || true)
if ((${#sources[@]} == 0)); then
  echo "lint: no C++ sources under ${*:-.}" >&2
  exit 2
fi

status=0
mapfile -t layered < <(git ls-files -- "${@:-.}" | grep -E '\.(cpp|h|cpp\.in)$' || true)
if ! "$root/scripts/check-layers.sh" "${layered[@]}"; then
  status=1
fi

if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "lint: clang-format would change the files above (clang-format -i FILE mends them)" >&2
  status=1
fi

# The files a build compiles, one absolute path a line (CMake writes each "file" so).
compiled_by() {
  grep -o '"file": *"[^"]*"' "$1/compile_commands.json" | sed 's/^"file": *"//; s/"$//' | sort -u
}

# clang-tidy over FILE... with the compile commands of BUILD_DIR and any further arguments:
#   tidy BUILD_DIR [ARG...] -- FILE...
# CMAKE_BUILD_PARALLEL_LEVEL sets how many run at once (default: every core, at most 6).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [[ -z ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]] && ((jobs > 6)); then jobs=6; fi
tidy() {
  local dir=$1 arguments=()
  shift
  while [[ $1 != -- ]]; do arguments+=("$1"); shift; done
  shift
  printf '%s\0' "$@" |
    xargs -0 -P "$jobs" -n 1 clang-tidy -p "$dir" --quiet "${arguments[@]}" \
      2> >(grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' >&2)
}

# The .cpp files of the Linux build; headers are checked through them (HeaderFilterRegex).
declare -A built=()
while IFS= read -r file; do built[$file]=1; done < <(compiled_by "$build_dir")
compiled=()
for file in "${sources[@]}"; do
  if [[ $file == *.cpp && -n ${built[$root/$file]:-} ]]; then compiled+=("$file"); fi
done
if ((${#compiled[@]})) && ! tidy "$build_dir" -- "${compiled[@]}"; then
  echo "lint: clang-tidy found the faults above" >&2
  status=1
fi

# The .cpp files only the Windows build compiles (the Win32 window system, the runner's Windows
# half), for MinGW's target: clang finds MinGW's C library by itself, not GCC's C++ library
# beside it.
declare -A windows_built=()
if [[ -n $windows_dir ]]; then
  while IFS= read -r file; do windows_built[$file]=1; done < <(compiled_by "$windows_dir")
  windows_only=()
  for file in "${sources[@]}"; do
    if [[ $file == *.cpp && -n ${windows_built[$root/$file]:-} && -z ${built[$root/$file]:-} ]]; then
      windows_only+=("$file")
    fi
  done
  cxx=/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-g++-posix -dumpversion)/include/c++
  if ((${#windows_only[@]})) &&
      ! tidy "$windows_dir" --extra-arg=--target=x86_64-w64-mingw32 \
        "--extra-arg=-isystem$cxx" "--extra-arg=-isystem$cxx/x86_64-w64-mingw32" \
        -- "${windows_only[@]}"; then
    echo "lint: clang-tidy found the faults above in the Windows build's sources" >&2
    status=1
  fi
fi

# The .cpp files only the WebAssembly build compiles, for Emscripten's target: its compile
# commands name em++, whose own flags (target, system root, predefined names) clang-tidy is
# given from em++ --cflags, less the options of LLVM's back end. For this target clang-tidy 14
# takes the extern declarations of the program's globals (Application, Form1, WorkPool) for
# dynamically initialised statics in a header: that check is off here, on in the other builds.
if [[ -n $web_dir ]]; then
  declare -A web_built=()
  while IFS= read -r file; do web_built[$file]=1; done < <(compiled_by "$web_dir")
  web_only=()
  for file in "${sources[@]}"; do
    if [[ $file == *.cpp && -n ${web_built[$root/$file]:-} && -z ${built[$root/$file]:-} &&
          -z ${windows_built[$root/$file]:-} ]]; then
      web_only+=("$file")
    fi
  done
  read -r -a cflags < <(em++ --cflags)
  web_arguments=(--checks=-bugprone-dynamic-static-initializers)
  for ((i = 0; i < ${#cflags[@]}; ++i)); do
    if [[ ${cflags[i]} == -mllvm ]]; then ((++i)); continue; fi
    web_arguments+=("--extra-arg=${cflags[i]}")
  done
  if ((${#web_only[@]})) && ! tidy "$web_dir" "${web_arguments[@]}" -- "${web_only[@]}"; then
    echo "lint: clang-tidy found the faults above in the WebAssembly build's sources" >&2
    status=1
  fi
fi
exit $status
