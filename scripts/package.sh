#!/bin/sh
# Builds the Debian package into ${BUILD_DIR:-build-package}, configured without the tests so the
# build needs only the run packages (and dpkg-dev for the library dependencies), and prints its path.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-package}
BUILD_DIR=$build HDSWEEP_DEPS=package "$top/scripts/build.sh" -DHDSWEEP_TESTS=OFF >&2
(cd "$build" && cpack -G DEB >&2)
ls -t "$build"/hdsweep_*.deb | head -n 1
