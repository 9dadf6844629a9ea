#!/bin/sh
# Builds the Debian package and installs it with apt, which pulls in the libraries it needs.
# As root it installs directly; as another user through sudo, or it says what to run as root.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
deb=$("$top/scripts/package.sh") || { echo "install.sh: the package could not be built" >&2; exit 1; }
[ -f "$deb" ] || { echo "install.sh: package.sh named no package file ('$deb')" >&2; exit 1; }
# apt-get takes a local package file only when it is given as a path.
set -- apt-get install -y "$deb"
if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive "$@" || { echo "install.sh: apt-get could not install $deb" >&2; exit 1; }
elif command -v sudo >/dev/null 2>&1; then
  sudo env DEBIAN_FRONTEND=noninteractive "$@" || { echo "install.sh: apt-get could not install $deb" >&2; exit 1; }
else
  echo "install.sh: not root and no sudo; as root run: $*" >&2
  exit 1
fi
command -v hdsweep >/dev/null 2>&1 || { echo "install.sh: $deb installed, but no hdsweep on PATH" >&2; exit 1; }
echo "install.sh: installed $(hdsweep --version 2>/dev/null | head -n 1)"
