#!/usr/bin/env bash
# The Windows packages as cpack makes them: the ZIP holds the two programs, the README and the
# licence; the NSIS installer, run silently in the Wine prefix, installs 64-bit (into
# "C:\Program Files\streamdet") with a Start-menu entry, an uninstaller and its entry in the
# system's list of programs (its publisher the programs' own, its size the installed files');
# the installed runner gives the build's own output; the silent uninstall removes all of it,
# leaving in the temporary folder only the uninstaller's own copy, which Windows removes at its
# next start. The PATH stays as it was unless /ADDTOPATH asks for the install folder on it
# (then the runner starts by its name alone); a PATH too long to be read whole is left as it
# is; the uninstall takes the entry off again.
# It changes the prefix's system PATH: run it alone (RUN_SERIAL).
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
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
folder='C:\Program Files\streamdet'

# One value of the registry, as reg prints it ("" when it is missing).
value() {
  "$wine_run" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}
set_path() { "$wine_run" reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }
original_path=$(value "$environment_key" Path)
[[ -n $original_path ]] || fail "the prefix has no system PATH"
trap 'set_path "$original_path"' EXIT
temp=$("$wine_run" winepath -u "$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')" 2>/dev/null)
[[ -d $temp ]] || fail "no temporary folder: $temp"
temp_before=$(ls -A "$temp")

install() {
  "$wine_run" "$build/$name.exe" /S "$@" || fail "the installer failed"
}
uninstall() {
  # The uninstaller copies itself away and returns at once: wait for it to finish (two minutes
  # at most, a guard against a hang).
  "$wine_run" "$folder\Uninstall.exe" /S || fail "the uninstaller failed"
  for _ in $(seq 600); do
    [[ -e $installed || -e $menu ]] || break
    sleep 0.2
  done
  [[ ! -e $installed ]] || fail "left behind: $(ls "$installed")"
  [[ ! -e $menu ]] || fail "left behind: the Start-menu entry"
  if "$wine_run" reg query "$uninstall_key" >/dev/null 2>&1; then fail "still in the list of programs"; fi
}

install
for file in streamdet.exe streamdet-cli.exe README.md LICENSE Uninstall.exe; do
  [[ -f $installed/$file ]] || fail "not installed: $file"
done
[[ -f $menu/streamdet.lnk ]] || fail "no Start-menu entry"
"$wine_run" reg query "$uninstall_key" >/dev/null 2>&1 || fail "not in the list of programs"
expected=$("$wine_run" "$build/cli/streamdet-cli.exe" --rows 60 --format csv 2>/dev/null)
actual=$("$wine_run" "$installed/streamdet-cli.exe" --rows 60 --format csv 2>/dev/null)
[[ $actual == "$expected" ]] || fail "the installed runner's output differs"
echo "installed: the programs, the Start-menu entry, the uninstaller; the runner works"

# The list of programs: the publisher of the programs' version information, and the size of
# the installed files in KiB.
publisher=$(value "$uninstall_key" Publisher)
for program in streamdet.exe streamdet-cli.exe; do
  company=$(strings -el "$installed/$program" | grep -A1 -x CompanyName | tail -n 1)
  [[ $company == "$publisher" ]] || fail "$program says $company, the list of programs $publisher"
done
size=$(value "$uninstall_key" EstimatedSize)
bytes=$(find "$installed" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
((size == bytes / 1024 || size == (bytes + 1023) / 1024)) ||
  fail "EstimatedSize $size KiB, installed $bytes bytes"
[[ $(value "$environment_key" Path) == "$original_path" ]] || fail "the PATH changed unasked"
echo "listed: published by $publisher, $((size)) KiB; the PATH as it was"
uninstall

install /ADDTOPATH
[[ $(value "$environment_key" Path) == "$original_path;$folder" ]] ||
  fail "/ADDTOPATH: the PATH is $(value "$environment_key" Path)"
found=$("$wine_run" cmd /c streamdet-cli --version 2>/dev/null | tr -d '\r')
[[ $found == "streamdet-cli "* ]] || fail "streamdet-cli is not found by its name: $found"
# Installed once more over itself: the entry is not doubled.
install /ADDTOPATH
[[ $(value "$environment_key" Path) == "$original_path;$folder" ]] || fail "the PATH entry doubled"
uninstall
[[ $(value "$environment_key" Path) == "$original_path" ]] ||
  fail "the uninstall left the PATH $(value "$environment_key" Path)"
echo "/ADDTOPATH: the folder on the PATH, found by its name; taken off by the uninstall"

# A PATH of 1,100 characters comes back cut (1,023 at most): not written back.
long_path=$original_path
while ((${#long_path} < 1100)); do long_path+=';C:\nowhere\streamdet-test'; done
set_path "$long_path"
install /ADDTOPATH
[[ $(value "$environment_key" Path) == "$long_path" ]] || fail "a long PATH was changed"
uninstall
[[ $(value "$environment_key" Path) == "$long_path" ]] || fail "a long PATH was changed"
set_path "$original_path"
echo "a PATH too long to read whole: left as it was"

# The temporary folder: only the uninstaller's own copies (a folder ~nsu*.tmp with at most its
# Un.exe), each queued for removal at the next start of Windows.
pending=$(value 'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations)
queued() { [[ $pending == *"\\$1\\0"* || $pending == *"\\$1" ]]; }
left=0
while IFS= read -r entry; do
  [[ -n $entry ]] || continue
  [[ $entry == "~nsu"*.tmp && -d $temp/$entry ]] || fail "left in the temporary folder: $entry"
  queued "$entry" || fail "left in the temporary folder, not to be removed: $entry"
  for inside in $(ls -A "$temp/$entry"); do
    [[ $inside == Un.exe ]] || fail "left in the temporary folder: $entry\\$inside"
    queued "$entry\\$inside" || fail "left in the temporary folder, not to be removed: $entry\\$inside"
  done
  left=$((left + 1))
done < <(comm -13 <(sort <<<"$temp_before") <(ls -A "$temp" | sort))
echo "uninstalled: nothing left but the uninstaller's copy in $left folder(s), removed at the next start"
