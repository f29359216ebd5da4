#!/usr/bin/env bash
# Runs a Windows program under Wine with one of the user's settings changed in the prefix's
# registry (which Wine reads when a program starts), and puts it back afterwards. The
# setting is the prefix's: run it alone (RUN_SERIAL).
#   WINEPREFIX=... WithSetting.sh WINE_RUN KEY NAME TYPE VALUE RESTORED PROGRAM.exe [ARGUMENTS...]
# e.g. 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD 192 96: the screen at 192 DPI.
set -euo pipefail
wine_run=$1 key=$2 name=$3 type=$4 value=$5 restored=$6
shift 6
set_value() { "$wine_run" reg add "$key" /v "$name" /t "$type" /d "$1" /f >/dev/null; }
trap 'set_value "$restored"' EXIT
set_value "$value"
"$wine_run" "$@"
