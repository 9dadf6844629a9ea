#!/bin/sh
# Runs every test binary once under valgrind memcheck; fails on any error or leak.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install -y valgrind" >&2; exit 1; }
export HDSWEEP_DEPS=test
BUILD_DIR=${BUILD_DIR:-$top/build-valgrind} BUILD_TYPE=Debug "$top/scripts/build.sh" -DHDSWEEP_TESTS=ON
build=${BUILD_DIR:-$top/build-valgrind}
logs=$build/valgrind
mkdir -p "$logs"
status=0
for t in "$build"/tests/test_*; do
  name=$(basename "$t")
  case "$name" in *.*) continue ;; esac
  [ -x "$t" ] || continue
  if valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
       --error-exitcode=99 --suppressions="$top/scripts/valgrind.supp" "$t" >"$logs/$name.out" 2>"$logs/$name.err"; then
    echo "valgrind: $name clean"
  else
    echo "valgrind: $name FAILED (see $logs/$name.err)"
    status=1
  fi
done
exit $status
