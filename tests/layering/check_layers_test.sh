#!/bin/sh
# The layer check itself: each upward include in a small tree fails it, a tree that only looks
# down passes.
check=$(dirname "$0")/check_layers.sh
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
# name | file | include | expected status
while IFS='|' read -r name file inc want; do
  rm -rf "$tmp/src" && mkdir -p "$tmp/src"
  for layer in platform toolkit records cleaning viewing shell testing; do mkdir -p "$tmp/src/$layer"; done
  printf '#include <string>\n#include "platform/x.h"\n' >"$tmp/src/platform/x.h"
  mkdir -p "$tmp/src/$(dirname "$file")"
  [ -n "$file" ] && printf '#pragma once\n#include "%s"\n' "$inc" >"$tmp/src/$file"
  "$check" "$tmp/src" >"$tmp/out" 2>&1
  got=$?
  if [ "$got" -eq "$want" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $name: status $got"; cat "$tmp/out"; fi
done <<'CASES'
only downward includes|shell/a.cpp|viewing/v.h|0
main sees the shell|main.cpp|shell/s.h|0
platform sees the toolkit|platform/a.h|toolkit/t.h|1
records sees the toolkit|records/a.cpp|toolkit/t.h|1
cleaning sees viewing|cleaning/a.cpp|viewing/v.h|1
viewing sees the shell|viewing/a.h|shell/s.h|1
the program sees the test doubles|shell/a.cpp|testing/fake_clock.h|1
a folder outside the layers|extra/a.cpp|platform/x.h|1
CASES
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
