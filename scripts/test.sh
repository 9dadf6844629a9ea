#!/bin/sh
# Builds Headsweep and runs every test. HDSWEEP_SANITIZE=1 builds into build-asan with
# AddressSanitizer and UBSan instead.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
export HDSWEEP_DEPS=test
if [ "${HDSWEEP_SANITIZE:-0}" = 1 ]; then
  BUILD_DIR=${BUILD_DIR:-$top/build-asan} BUILD_TYPE=Debug "$top/scripts/build.sh" -DHDSWEEP_TESTS=ON -DHDSWEEP_SANITIZE=ON || exit 1
  build=${BUILD_DIR:-$top/build-asan}
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  "$top/scripts/build.sh" -DHDSWEEP_TESTS=ON || exit 1
  build=${BUILD_DIR:-$top/build}
fi
cd "$build"
ctest --output-on-failure -j"$(nproc)" || { echo "test.sh: tests failed in $build (ctest --rerun-failed there runs them again)" >&2; exit 1; }
