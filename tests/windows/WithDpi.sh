#!/usr/bin/env bash
# Runs a Windows program under Wine with the screen's DPI set to DPI (the prefix's LogPixels,
# which Wine reads when a program starts), and puts the prefix back to 96 DPI afterwards. The
# setting is the prefix's: run it alone (RUN_SERIAL).
#   WINEPREFIX=... WithDpi.sh WINE_RUN DPI PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
wine_run=$1 dpi=$2
shift 2
set_dpi() {
  "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}
trap 'set_dpi 96' EXIT
set_dpi "$dpi"
"$wine_run" "$@"
