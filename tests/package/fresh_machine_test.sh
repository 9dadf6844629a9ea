#!/bin/sh
# What a machine with only the run packages sees: in a private mount namespace every file of the
# packages that only the tests need (GoogleTest, libvterm, CUPS's scheduler, lintian, ...) is
# hidden behind an overlay, and then, from an empty build folder, scripts/run.sh must build the
# program and start it ready to use in a pseudo-terminal (Esc ends it), and scripts/package.sh must
# build the Debian package. Neither may build a test, the benchmark or a tool.
#
# Usage: fresh_machine_test.sh SOURCE_DIR
# Exits 77 (skipped) where it cannot make the namespace: not root, or no unshare, overlay or script.
set -u
src=$(cd "$1" && pwd)

. "$(dirname "$0")/private_namespace.sh"
private_namespace HDSWEEP_FRESH_INSIDE "hiding installed packages needs root (a private mount namespace)" \
  "script dpkg-query" "$0" "$@"

tmp=$(mktemp -d) || exit 1
mounted=""
# Only what this script mounted, innermost first; the namespace ends with the script anyway.
cleanup() {
  for m in $mounted; do umount -l "$m" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The packages to hide: what the test set adds to the package set (which is the run set and dpkg-dev).
"$src/scripts/deps.sh" --print package | sort -u >"$tmp/keep"
hidden=$("$src/scripts/deps.sh" --print test | sort -u | comm -23 - "$tmp/keep")
# A whiteout (character device 0:0) in the upper layer hides a file; directories stay, as they are
# shared with other packages. With merged /usr, /bin, /lib and /sbin paths live under /usr.
mkdir "$tmp/layer"
mount -t tmpfs hdsweep-fresh "$tmp/layer" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
mounted=$tmp/layer
mkdir "$tmp/layer/upper" "$tmp/layer/work"
count=0
for pkg in $hidden; do
  dpkg-query -L "$pkg" 2>/dev/null
done | sed -E 's#^/(bin|sbin|lib|lib32|lib64|libx32)/#/usr/\1/#' | grep '^/usr/' | sort -u >"$tmp/files"
while IFS= read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  rel=${path#/usr/}
  mkdir -p "$tmp/layer/upper/$(dirname "$rel")"
  mknod "$tmp/layer/upper/$rel" c 0 0 || exit 1
  count=$((count + 1))
done <"$tmp/files"
if ! mount -t overlay hdsweep-fresh -o "lowerdir=/usr,upperdir=$tmp/layer/upper,workdir=$tmp/layer/work" /usr; then
  echo "skipped: cannot mount an overlay over /usr"
  exit 77
fi
mounted="/usr $mounted"
echo "hidden: $count files of$(printf ' %s' $hidden)"

# The check is only worth something if the test packages are really gone.
for f in /usr/include/gtest/gtest.h /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake /usr/include/vterm.h \
    /usr/sbin/cupsd; do
  [ ! -e "$f" ] || fail "$f is still visible"
done
! pkg-config --exists vterm 2>/dev/null || fail "pkg-config still finds vterm"
[ $failed -eq 0 ] || exit 1

build=$tmp/build
home=$tmp/home
# The run command in a pseudo-terminal of 80x25: Esc goes in once the main window is drawn.
mkfifo "$tmp/keys"
esc_at_main_window "$tmp/screen" 1800 >"$tmp/keys" &
feeder=$!
BUILD_DIR=$build HDSWEEP_HOME=$home HS_SRC=$src TERM=xterm timeout 600 \
  script -qefc 'stty rows 25 cols 80 && exec "$HS_SRC/scripts/run.sh"' "$tmp/screen" <"$tmp/keys" >/dev/null 2>&1
rc=$?
kill $feeder 2>/dev/null
wait $feeder 2>/dev/null
if [ $rc -ne 0 ]; then
  tr -d '\033' <"$tmp/screen" | tail -n 30
  fail "scripts/run.sh exited $rc"
fi
grep -aq "Available Drives" "$tmp/screen" || fail "scripts/run.sh did not draw the main window"
[ -x "$build/hdsweep" ] || fail "scripts/run.sh built no $build/hdsweep"
[ -f "$home/hdsweep.hlp" ] || fail "scripts/run.sh did not put the help file into its folder"
[ -x "$build/hs-motor-guard" ] || fail "scripts/run.sh built no motor guardian beside the program"
# The program is hdsweep and its motor guardian, nothing else.
extra=$(cd "$build" && find . -path ./CMakeFiles -prune -o -type f -perm -u+x -print | grep -v '^\./hdsweep$' |
  grep -v '^\./hs-motor-guard$')
[ -z "$extra" ] || fail "scripts/run.sh built more than the program: $extra"
grep -q '^HDSWEEP_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" || fail "scripts/run.sh configured the tests"

# The package build from the same folder.
if BUILD_DIR=$build timeout 600 "$src/scripts/package.sh" >"$tmp/package.out" 2>"$tmp/package.err"; then
  deb=$(tail -n 1 "$tmp/package.out")
  [ -f "$deb" ] || fail "scripts/package.sh printed '$deb', which is no file"
  echo "built $(basename "$deb")"
else
  tail -n 30 "$tmp/package.err"
  fail "scripts/package.sh failed"
fi
[ ! -e "$build/tests" ] && [ ! -e "$build/tools" ] && [ ! -e "$build/bench" ] ||
  fail "the package build configured the tests, tools or benchmark"

[ $failed -eq 0 ] && echo "run and package builds work with the test packages hidden"
exit $failed
