#!/bin/sh
# Builds the program alone (no tests: it needs only the run packages) and starts it in its working
# folder, which keeps hdsweep.ini and hdsweep.log between runs. HDSWEEP_HOME chooses the folder.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
BUILD_DIR=$build HDSWEEP_DEPS=run HDSWEEP_TARGETS=hdsweep "$top/scripts/build.sh" || exit 1
home=${HDSWEEP_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/hdsweep}
mkdir -p "$home" || { echo "run.sh: cannot make the working folder $home" >&2; exit 1; }
[ -e "$home/hdsweep.hlp" ] || cp "$top/data/hdsweep.hlp" "$home/hdsweep.hlp" ||
  { echo "run.sh: cannot copy the help file into $home" >&2; exit 1; }
# The program itself works in HDSWEEP_HOME, as an installed copy does.
HDSWEEP_HOME=$home exec "$build/hdsweep"
