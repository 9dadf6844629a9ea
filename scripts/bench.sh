#!/bin/sh
# The benchmarks against dialog and whiptail: installs the peers, builds, runs, prints the table.
#   scripts/bench.sh [--quick] [hs_bench options]
# --quick is a smoke run (3 runs, one 5-second cleaning run); the full run takes about five minutes.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
# The pty harness needs libvterm, and the test tree it lives in needs GoogleTest to configure.
"$top/scripts/deps.sh" test
"$top/bench/setup.sh" || echo "bench: dialog or whiptail is missing; their columns stay empty" >&2
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DHDSWEEP_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target hs_bench >/dev/null
echo "$(date -u +%Y-%m-%d), $(uname -m), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(nproc) CPUs"
echo
exec "$build/hs_bench" "$@"
