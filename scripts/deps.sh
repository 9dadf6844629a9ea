#!/bin/sh
# Installs the Debian packages Headsweep needs: `deps.sh` to build and run it, `deps.sh test` adds
# what the tests use (a private CUPS scheduler, packaging and man page checks), `deps.sh fuzz`
# adds clang for the fuzz targets, `deps.sh bench` the pty harness and the peers the benchmark
# measures against (dialog, whiptail). As another user it prints the command instead.
set -e
pkgs="cmake g++ make pkg-config libncurses-dev libcups2-dev"
case "${1:-run}" in
  test) pkgs="$pkgs googletest libgtest-dev libgmock-dev libvterm-dev cups cups-client dpkg-dev mandoc groff-base" ;;
  fuzz) pkgs="$pkgs clang libclang-rt-14-dev" ;;
  bench) pkgs="$pkgs googletest libgtest-dev libgmock-dev libvterm-dev dialog whiptail" ;;
esac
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
