#!/bin/sh
# Installs the Debian packages the build and tests need. As another user, prints the command instead.
set -e
pkgs="cmake g++ make pkg-config libncurses-dev googletest libgtest-dev libgmock-dev libvterm-dev libcups2-dev"
[ "${HDSWEEP_WITH_CUPSD:-0}" = 1 ] && pkgs="$pkgs cups cups-client"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Missing packages:$missing" >&2
  echo "Run: sudo apt-get install -y$missing" >&2
  exit 1
fi
