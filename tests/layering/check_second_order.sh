#!/bin/sh
# Every function the second's code ordering (cmake/second.ld) names is one the program defines.
# The linker passes over a name it does not find, so a function renamed since the ordering was
# written would quietly be placed with the rest again, away from the second's other code.
#   check_second_order.sh PROGRAM LINKER_SCRIPT
set -eu
program=$1
script=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed -n 's/^ *\*(\.text\.\(.*\))$/\1/p' "$script" | sort -u >"$tmp/ordered"
[ -s "$tmp/ordered" ] || { echo "no functions found in $script"; exit 1; }
nm --defined-only "$program" | awk '{print $3}' | sort -u >"$tmp/defined"
stale=$(comm -23 "$tmp/ordered" "$tmp/defined")
if [ -n "$stale" ]; then
  echo "$script names functions $program does not define (run scripts/second-order.py BUILD_DIR):"
  echo "$stale"
  exit 1
fi
