#!/bin/sh
# Installs the Debian packages Headsweep needs: `deps.sh` (or `deps.sh run`) to build and run it,
# `deps.sh package` adds what builds the package and computes its dependencies, `deps.sh test` adds
# what the tests use (the system's terminfo library and its whole database to compare our
# reader with, a private CUPS scheduler with a driverless printer, packaging, lintian and man
# page checks, a FAT file system, a bare Debian root, strace to fail real calls), `deps.sh fuzz`
# clang for the fuzz targets,
# `deps.sh bench` the pty harness and the peers the benchmark measures against (dialog, whiptail)
# and valgrind, whose callgrind counts its instructions, `deps.sh realterm` the X server, xterm and
# the tools that drive it and read its pixels, `deps.sh realterm-more` the other emulators it can
# measure. As another user it installs through sudo; without sudo it prints the command and fails.
# `deps.sh --print MODE` only prints that mode's package names, one a line.
set -e
print=0
if [ "${1:-}" = --print ]; then
  print=1
  shift
fi
run="cmake g++ make pkg-config libcups2-dev"
# cpack's DEB generator runs `file` on every installed file.
package="$run dpkg-dev file"
pkgs=$run
x11="googletest libgtest-dev libgmock-dev libvterm-dev xvfb xterm xdotool x11-apps x11-utils imagemagick xfonts-base"
case "${1:-run}" in
  run) ;;
  package) pkgs=$package ;;
  test) pkgs="$package googletest libgtest-dev libgmock-dev libvterm-dev libncurses-dev ncurses-term cups-daemon cups-client cups-filters
    cups-ipp-utils dbus-daemon iproute2 fontconfig poppler-utils lintian mandoc groff-base dosfstools debootstrap git strace" ;;
  fuzz) pkgs="$run clang libclang-rt-14-dev" ;;
  bench) pkgs="$run googletest libgtest-dev libgmock-dev libvterm-dev dialog whiptail valgrind" ;;
  realterm) pkgs="$run $x11" ;;
  realterm-more) pkgs="$run $x11 rxvt-unicode kitty tmux screen" ;;
  *) echo "deps.sh: unknown set '$1' (run, package, test, fuzz, bench, realterm, realterm-more)" >&2; exit 2 ;;
esac
if [ $print = 1 ]; then
  printf '%s\n' $pkgs
  exit 0
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
  echo "deps.sh: installing through sudo:$missing" >&2
else
  echo "deps.sh: missing packages:$missing; as root run: apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || { echo "deps.sh: apt-get update failed" >&2; exit 1; }
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing ||
  { echo "deps.sh: could not install:$missing" >&2; exit 1; }
