#!/bin/sh
# Builds Headsweep and starts it in its working folder, which keeps hdsweep.ini and hdsweep.log
# between runs. HDSWEEP_HOME chooses the folder.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
home=${HDSWEEP_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/hdsweep}
mkdir -p "$home"
[ -e "$home/hdsweep.hlp" ] || cp "$top/data/hdsweep.hlp" "$home/hdsweep.hlp"
cd "$home"
exec "$top/build/hdsweep"
