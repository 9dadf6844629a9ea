#!/bin/sh
# The layer check itself: each upward include in a small tree fails it, a tree that only looks
# down passes.
check=$(dirname "$0")/check_layers.sh
. "$(dirname "$0")/tree_cases.sh"
# name | file | include | expected status
while IFS='|' read -r name file inc want; do
  rm -rf "$tmp/src" && mkdir -p "$tmp/src"
  for layer in platform/system platform/terminal platform/files toolkit records app cleaning viewing shell testing; do mkdir -p "$tmp/src/$layer"; done
  printf '#include <string>\n#include "platform/system/x.h"\n' >"$tmp/src/platform/system/x.h"
  mkdir -p "$tmp/src/$(dirname "$file")"
  [ -n "$file" ] && printf '#pragma once\n#include "%s"\n' "$inc" >"$tmp/src/$file"
  expect "$name" "$want" "$check"
done <<'CASES'
only downward includes|shell/a.cpp|viewing/v.h|0
main sees the shell|main.cpp|shell/s.h|0
a room sees the system basics|platform/files/a.cpp|platform/system/x.h|0
the toolkit sees the terminal|toolkit/a.cpp|platform/terminal/t.h|0
the glue sees every room|app/a.cpp|platform/files/f.h|0
platform sees the toolkit|platform/terminal/a.h|toolkit/t.h|1
the terminal sees the hardware|platform/terminal/a.cpp|platform/hardware/h.h|1
the printers see the file services|platform/printers/a.cpp|platform/files/f.h|1
the basics see a room|platform/system/a.cpp|platform/terminal/t.h|1
the toolkit sees the file services|toolkit/a.cpp|platform/files/f.h|1
the toolkit sees the glue|toolkit/a.cpp|app/services.h|1
records see the toolkit|records/a.cpp|toolkit/t.h|1
records see the glue|records/a.cpp|app/retry.h|1
cleaning sees viewing|cleaning/a.cpp|viewing/v.h|1
viewing sees the shell|viewing/a.h|shell/s.h|1
the program sees the test doubles|shell/a.cpp|testing/fake_clock.h|1
a folder outside the layers|extra/a.cpp|platform/system/x.h|1
a file loose in the platform|platform/a.cpp|platform/system/x.h|1
CASES
finish
