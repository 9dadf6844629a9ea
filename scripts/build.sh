#!/bin/sh
# Installs what is missing (the set HDSWEEP_DEPS names, default run), then configures and builds
# into ${BUILD_DIR:-build}: everything, or only HDSWEEP_TARGETS. Arguments go to the configure step.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" ${HDSWEEP_DEPS:-run} || exit 1
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null ||
  { echo "build.sh: configuring $build failed" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" ${HDSWEEP_TARGETS:+--target $HDSWEEP_TARGETS} ||
  { echo "build.sh: building in $build failed" >&2; exit 1; }
