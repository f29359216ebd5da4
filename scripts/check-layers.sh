#!/usr/bin/env bash
# Checks the layers on every #include of the project's own C++ sources: a folder includes only
# its own headers and those of the layers below it, and only vcl/qt includes Qt.
#
#   vcl/core/float80 <- vcl/core (the 80-bit format's room at the bottom of the core)
#   vcl/core <- vcl/forms <- vcl/qt, vcl/win32, vcl/web (the controls are vcl/forms'; each
#                window system's folder holds only their native halves, includes no other
#                nor is included by any layer: the build links the one the program is for)
#   vcl/core <- matrix <- stream <- cli, ui <- app
#   cli/platform <- cli <- cli/mpi <- cli/programs (the runner's rooms: the systems' differences,
#                the runner's library, the MPI front end, the programs' entries)
#
# tests/, bench/ and fuzz/ sit on top and may include any layer. A source in a folder with no
# rule below is refused, so that a new folder gets its place in the layers when it is made.
#   scripts/check-layers.sh [FILE...]     (default: every tracked .cpp, .h and .cpp.in)
# Exits 1 when an include runs up or across a layer, and names each one.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# Each layer and the layers it may include from, besides its own folder.
core="vcl/core/float80 vcl/core"
declare -A below=(
  [vcl/core/float80]=""
  [vcl/core]="vcl/core/float80"
  [vcl/forms]="$core"
  [matrix]="$core"
  [stream]="$core matrix"
  [oracle]="$core"
  [cli/platform]="$core"
  [cli]="$core matrix stream cli/platform"
  [cli/mpi]="$core matrix stream cli/platform cli"
  [cli/programs]="$core matrix stream cli/platform cli cli/mpi"
  [ui]="$core vcl/forms matrix stream"
  [app]="$core vcl/forms matrix stream cli ui"
)
# Every other folder of vcl/ with a CMakeLists.txt is a window system: the native halves over
# the controls of vcl/forms.
for folder in vcl/*/; do
  folder=${folder%/}
  [[ -f $folder/CMakeLists.txt && -z ${below[$folder]+set} ]] && below[$folder]="$core vcl/forms"
done
# Folders above every layer.
top=(tests bench fuzz)
# The only layer whose sources include Qt's headers.
qt_layer=vcl/qt

# The layer a path inside the repository belongs to ("" for none): the longest folder of
# `below` it lies in, or its first folder when that is one of `top`.
layer_of() {
  local path=$1 best="" folder
  for folder in "${!below[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  if [[ -z $best ]]; then
    for folder in "${top[@]}"; do
      if [[ $path == "$folder"/* ]]; then best=$folder; fi
    done
  fi
  printf '%s' "$best"
}

is_top() {
  local folder
  for folder in "${top[@]}"; do [[ $1 == "$folder" ]] && return 0; done
  return 1
}

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cpp.in')
fi

status=0
refuse() {
  echo "$1" >&2
  status=1
}

for file in "${files[@]}"; do
  from=$(layer_of "$file")
  if [[ -z $from ]]; then
    refuse "$file: its folder has no place in the layers (add it to scripts/check-layers.sh)"
    continue
  fi
  is_top "$from" && continue
  allowed=" $from ${below[$from]} "
  while IFS=: read -r line include; do
    # The header named between the quotes or the angle brackets.
    header=${include#*[\"<]}
    header=${header%%[\">]*}
    if [[ $header =~ ^Q[A-Za-z] ]]; then  # <QWidget>, <QtCore/QObject>...
      if [[ $from != "$qt_layer" ]]; then
        refuse "$file:$line: includes Qt's <$header>: only $qt_layer includes the window system"
      fi
      continue
    fi
    to=$(layer_of "$header")
    [[ -z $to ]] && continue  # a system header
    if [[ $allowed != *" $to "* ]]; then
      refuse "$file:$line: includes $header: $to is not below $from"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
done

if ((status)); then
  echo "check-layers: includes that run up or across a layer (the rules: scripts/check-layers.sh)" >&2
fi
exit $status
