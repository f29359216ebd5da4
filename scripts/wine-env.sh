# Wine for one build folder, sourced by the scripts that run Windows programs:
#   source scripts/wine-env.sh BUILD_DIR   # exports the settings below and starts the prefix
#   streamdet_wine_stop                    # ends the prefix's server and every program in it
# The prefix is BUILD_DIR/wineprefix, made on first use (about 700 MB, 7 to 14 s), so that no
# run touches the one in the home folder. Its server is started here, with standard input and
# output on /dev/null: a server or service that Wine starts by itself inherits the caller's
# descriptors, and a test whose output is read through a pipe then waits for them to close.
# Window programs take the screen's size and DPI from the server's desktop, made on the X
# display of DISPLAY when the server starts: set DISPLAY first.
# shellcheck shell=bash

# Every program of Wine's (wine, wineboot) starts through this, with the address space laid
# out as the program asks, not at random: Debian's Wine has no preloader, and with a random
# layout its own heap can land on 0x7ffe0000, where every Windows process needs the shared
# user data, and the process is lost before its main ("failed to map the shared user data",
# about one start in a thousand or three).
streamdet_wine_launcher=(setarch "$(uname -m)" -R)
streamdet_wine_exec() {
  "${streamdet_wine_launcher[@]}" "$@"
}

# Exports the settings for the prefix PREFIX.
streamdet_wine_environment() {
  export WINEPREFIX=$1
  export WINEARCH=win64
  # Debian's Wine warns about its missing 32-bit half on every start unless logging is off.
  export WINEDEBUG=-all
  # No prompts to install Mono or Gecko, no menu entries written into the home folder.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Makes the prefix if it is missing and makes sure its server runs (it stays for two minutes
# after the last program ends). Safe to call from many processes at once.
streamdet_wine_start() {
  streamdet_wine_environment "$1"
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    local status=0
    # Nothing started here may keep the lock (descriptor 9) open.
    wineserver -p120 </dev/null >/dev/null 2>&1 9>&- || status=$?
    # 2: a server of this prefix already runs, with its services.
    if ((status == 2)); then exit 0; fi
    if [[ ! -f $WINEPREFIX/.streamdet-ready ]]; then
      streamdet_wine_make_prefix 9>&-
    else
      # A new server: bring up the prefix's services before any test can start them.
      streamdet_wine_exec wineboot </dev/null >/dev/null 2>&1 9>&-
      # A prefix made before its settings last changed takes them now.
      if [[ $(<"$WINEPREFIX/.streamdet-ready") != "$streamdet_wine_settings" ]]; then
        streamdet_wine_set_prefix 9>&-
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
}

streamdet_wine_make_prefix() {
  local started=$SECONDS
  streamdet_wine_exec wineboot --init </dev/null >/dev/null 2>&1
  # Debian's Wine finds its own fonts only inside the prefix.
  local fonts=$WINEPREFIX/drive_c/windows/Fonts font
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*; do
    [[ -e $fonts/${font##*/} ]] || ln -s "$font" "$fonts/"
  done
  streamdet_wine_set_prefix || return 1
  echo "wine-env: made $WINEPREFIX in $((SECONDS - started)) s" >&2
}

# The prefix's settings (wine-prefix.reg); the ready mark names them, so that a change to
# them reaches prefixes made before it.
streamdet_wine_settings_file=$(dirname "${BASH_SOURCE[0]}")/wine-prefix.reg
streamdet_wine_settings=$(cksum <"$streamdet_wine_settings_file")
streamdet_wine_set_prefix() {
  # Drive Z: is the root of the file system.
  streamdet_wine_exec wine reg import "Z:$(realpath "$streamdet_wine_settings_file")" \
    </dev/null >/dev/null 2>&1 || { echo "wine-env: $streamdet_wine_settings_file not imported" >&2; return 1; }
  echo "$streamdet_wine_settings" >"$WINEPREFIX/.streamdet-ready"
}

streamdet_wine_stop() {
  if [[ -n ${WINEPREFIX:-} ]]; then wineserver -k </dev/null >/dev/null 2>&1 || true; fi
}

if (($# > 0)); then
  streamdet_wine_start "$1/wineprefix"
fi
