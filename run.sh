#!/usr/bin/env bash
# Installs and builds what is missing (scripts/bootstrap.sh run) and starts the window program.
# The program takes no command line, so neither does this script: an argument is refused
# rather than passed on to be ignored.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if (($#)); then
  echo "usage: ./run.sh (the window program takes no arguments; streamdet-cli has the options)" >&2
  exit 2
fi
"$root/scripts/bootstrap.sh" run >&2
exec "$root/build-program/app/streamdet"
