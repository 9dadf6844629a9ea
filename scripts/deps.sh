#!/bin/sh
# Installs the Debian packages Headsweep needs: `deps.sh` (or `deps.sh run`) to build and run it,
# `deps.sh package` adds what computes the package's dependencies, `deps.sh test` adds what the
# tests use (a private CUPS scheduler, packaging, lintian and man page checks), `deps.sh fuzz`
# clang for the fuzz targets, `deps.sh bench` the pty harness and the peers the benchmark measures
# against (dialog, whiptail) and valgrind, whose callgrind counts its instructions, `deps.sh
# realterm` the X server, xterm and the tools that drive it and read its pixels, `deps.sh
# realterm-more` the other emulators it can measure. As another user it prints the command
# instead.
# `deps.sh --print MODE` only prints that mode's package names, one a line.
set -e
print=0
if [ "${1:-}" = --print ]; then
  print=1
  shift
fi
run="cmake g++ make pkg-config libncurses-dev libcups2-dev"
pkgs=$run
x11="googletest libgtest-dev libgmock-dev libvterm-dev xvfb xterm xdotool x11-apps x11-utils imagemagick xfonts-base"
case "${1:-run}" in
  run) ;;
  package) pkgs="$run dpkg-dev" ;;
  test) pkgs="$run googletest libgtest-dev libgmock-dev libvterm-dev cups-daemon cups-client dpkg-dev lintian mandoc groff-base" ;;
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
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Missing packages:$missing" >&2
  echo "Run: sudo apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
