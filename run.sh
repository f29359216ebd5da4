#!/usr/bin/env bash
# Builds what is missing and starts the window program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/bootstrap.sh" "$root/build" >&2
exec "$root/build/app/streamdet" "$@"
