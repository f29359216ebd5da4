#!/usr/bin/env bash
# An object compiled for more than the build's processor must define no symbol but its own:
# a copy of an inline function or template it shares with the rest of the program (compiled
# for that processor) could be the one the linker keeps for every caller, and end the program
# with an invalid instruction on a processor without those instructions.
#   OnlyItsOwnSymbols.sh NM OBJECT PREFIX
# Fails when OBJECT defines an external symbol whose demangled name does not start with PREFIX.
set -euo pipefail
nm=$1 object=$2 prefix=$3
symbols=$("$nm" -C -g --defined-only "$object" | sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //')
[[ -n $symbols ]] || { echo "$object defines no symbol" >&2; exit 1; }
strays=$(grep -v -F -- "$prefix" <<<"$symbols" || true)
if [[ -n $strays ]]; then
  echo "$object defines symbols of others:" >&2
  echo "$strays" >&2
  exit 1
fi
echo "$object: $(wc -l <<<"$symbols") symbol(s), all under $prefix"
