#!/usr/bin/env bash
# The Windows packages as cpack makes them: the ZIP holds the two programs, the README and the
# licence; the NSIS installer, run silently in the Wine prefix, installs 64-bit (into
# "C:\Program Files\streamdet") with a Start-menu entry, an uninstaller and its entry in the
# system's list of programs; the installed runner gives the build's own output; the silent
# uninstall removes all of it.
#   WINEPREFIX=... Installer.sh BUILD_DIR PACKAGE_FILE_NAME WINE_RUN
set -euo pipefail
build=$1 name=$2 wine_run=$3
fail() { echo "Installer: $*" >&2; exit 1; }

(cd "$build" && cpack -G "ZIP;NSIS" >/dev/null) || fail "cpack failed"

listing=$(cmake -E tar tf "$build/$name.zip")
for file in streamdet.exe streamdet-cli.exe README.md LICENSE; do
  grep -qx "$name/$file" <<<"$listing" || fail "$name.zip lacks $file"
done
echo "zip: $(wc -l <<<"$listing") files, the programs, the README and the licence"

installed=$WINEPREFIX/drive_c/Program\ Files/streamdet
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/streamdet
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\streamdet'
"$wine_run" "$build/$name.exe" /S || fail "the installer failed"
for file in streamdet.exe streamdet-cli.exe README.md LICENSE Uninstall.exe; do
  [[ -f $installed/$file ]] || fail "not installed: $file"
done
[[ -f $menu/streamdet.lnk ]] || fail "no Start-menu entry"
"$wine_run" reg query "$uninstall_key" >/dev/null 2>&1 || fail "not in the list of programs"
expected=$("$wine_run" "$build/cli/streamdet-cli.exe" --rows 60 --format csv 2>/dev/null)
actual=$("$wine_run" "$installed/streamdet-cli.exe" --rows 60 --format csv 2>/dev/null)
[[ $actual == "$expected" ]] || fail "the installed runner's output differs"
echo "installed: the programs, the Start-menu entry, the uninstaller; the runner works"

# The uninstaller copies itself away and returns at once: wait for it to finish.
"$wine_run" 'C:\Program Files\streamdet\Uninstall.exe' /S || fail "the uninstaller failed"
for _ in $(seq 100); do
  [[ -e $installed || -e $menu ]] || break
  sleep 0.2
done
[[ ! -e $installed ]] || fail "left behind: $(ls "$installed")"
[[ ! -e $menu ]] || fail "left behind: the Start-menu entry"
if "$wine_run" reg query "$uninstall_key" >/dev/null 2>&1; then fail "still in the list of programs"; fi
echo "uninstalled: nothing left"
