#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix WINEPREFIX names (made and started first,
# see wine-env.sh): the build's cross-compiling emulator and the launcher of the runner's
# process tests. The address space is laid out without randomisation (see
# streamdet_wine_exec in wine-env.sh).
#   WINEPREFIX=BUILD_DIR/wineprefix scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
: "${WINEPREFIX:?names the prefix, e.g. BUILD_DIR/wineprefix}"
command=("$@")
set --  # wine-env.sh, sourced with arguments, would take them for a build folder
# shellcheck source=wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
streamdet_wine_start "$WINEPREFIX"
exec "${streamdet_wine_launcher[@]}" wine "${command[@]}"
