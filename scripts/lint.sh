#!/usr/bin/env bash
# Checks the project's own C++ sources: clang-format (.clang-format) must leave them as they
# are, clang-tidy (.clang-tidy) must find nothing in them, with the compile commands of a
# build directory, and no include may run up a layer (scripts/check-layers.sh).
#   scripts/lint.sh [-B BUILD_DIR] [FOLDER_OR_FILE...]
# Without paths it checks every tracked .cpp and .h. clang-tidy sees only the sources the
# build compiles (the fuzz targets build on their own, with clang: only clang-format checks
# them). Exits 1 when any of the three finds something, and says which.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build
if [[ ${1:-} == -B ]]; then
  build_dir=$(cd "$2" && pwd)
  shift 2
fi
cd "$root"

for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || { echo "lint: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done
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

# The .cpp files the build compiles; headers are checked through them (HeaderFilterRegex).
# CMake writes each "file" as an absolute path.
declare -A built=()
while IFS= read -r file; do built[$file]=1; done < <(
  grep -o '"file": *"[^"]*"' "$build_dir/compile_commands.json" | sed 's/^"file": *"//; s/"$//')
compiled=()
for file in "${sources[@]}"; do
  if [[ $file == *.cpp && -n ${built[$root/$file]:-} ]]; then compiled+=("$file"); fi
done
if ((${#compiled[@]})); then
  jobs=$(nproc)
  if ((jobs > 6)); then jobs=6; fi
  if ! printf '%s\0' "${compiled[@]}" |
      xargs -0 -P "$jobs" -n 1 clang-tidy -p "$build_dir" --quiet 2> >(grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' >&2); then
    echo "lint: clang-tidy found the faults above" >&2
    status=1
  fi
fi
exit $status
