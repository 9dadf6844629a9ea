#!/bin/sh
# Builds the program alone (no tests: it needs only the run packages) and starts it in its working
# folder, which keeps hdsweep.ini and hdsweep.log between runs. HDSWEEP_HOME chooses the folder.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
BUILD_DIR=$build HDSWEEP_DEPS=run HDSWEEP_TARGETS=hdsweep "$top/scripts/build.sh"
home=${HDSWEEP_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/hdsweep}
mkdir -p "$home"
[ -e "$home/hdsweep.hlp" ] || cp "$top/data/hdsweep.hlp" "$home/hdsweep.hlp"
cd "$home"
exec "$build/hdsweep"
