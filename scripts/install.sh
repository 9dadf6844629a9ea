#!/bin/sh
# Builds the Debian package and installs it with apt, which pulls in the libraries it needs.
# As root it installs directly; as another user through sudo, or it prints the command.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
deb=$("$top/scripts/package.sh" | tail -n 1)
# apt-get takes a local package file only when it is given as a path.
set -- apt-get install -y "$deb"
if [ "$(id -u)" -eq 0 ]; then
  "$@"
elif command -v sudo >/dev/null 2>&1; then
  sudo "$@"
else
  echo "Run as root: $*" >&2
  exit 1
fi
