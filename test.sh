#!/usr/bin/env bash
# Builds what is missing and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/bootstrap.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)"
