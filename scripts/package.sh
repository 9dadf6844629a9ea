#!/bin/sh
# Builds the Debian package into ${BUILD_DIR:-build-package}, configured without the tests so the
# build needs only the package set (the run packages, dpkg-dev and file), and prints its path.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-package}
BUILD_DIR=$build HDSWEEP_DEPS=package "$top/scripts/build.sh" -DHDSWEEP_TESTS=OFF >&2 || exit 1
rm -f "$build"/hdsweep_*.deb
(cd "$build" && cpack -G DEB >&2) || { echo "package.sh: cpack could not build the package" >&2; exit 1; }
for deb in "$build"/hdsweep_*.deb; do
  [ -f "$deb" ] || { echo "package.sh: cpack made no hdsweep_*.deb in $build" >&2; exit 1; }
  echo "$deb"
done
