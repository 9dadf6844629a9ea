#!/bin/sh
# Builds the .deb from a finished build, unpacks it into a scratch root and checks what a user gets:
# the control fields, exactly the installed files, the licence and changelog where Debian wants
# them, a hardened and fully stripped binary, dependencies that cover every library the binary
# loads, an installed program that explains a missing help file and exits 0, the same program run
# end to end in a pseudo-terminal, and (when lintian is installed) no lintian error or warning.
#
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
# Exits 77 (skipped) without cpack or dpkg-deb. With HDSWEEP_TEST_APT=1, as root, it also installs
# the package with apt, runs it from /usr/bin and removes it again (this changes the machine).
set -u
build=$1
src=$2
version=$3

for tool in cpack dpkg-deb; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The builder names the Maintainer, as for Debian's own tools.
if ! DEBFULLNAME="Ada Builder" DEBEMAIL=ada@builder.test cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" \
    >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
set -- "$tmp"/out/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  ls -l "$tmp/out"
  echo "FAIL: expected exactly one .deb"
  exit 1
fi
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hdsweep ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "Ada Builder <ada@builder.test>" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Recommends)" = cups-filters ] || fail "Recommends is '$(field Recommends)', not the CUPS text filters"
field Description | head -n 1 | grep -q . || fail "no summary line in Description"

# Every entry root-owned, or dpkg would install files owned by the builder's uid.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
  fail "package entries not owned by root"

root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
files=$(cd "$root" && find . -type f -o -type l | sort | tr '\n' ' ')
expected="./usr/bin/hdsweep ./usr/libexec/hdsweep/hs-motor-guard ./usr/share/doc/hdsweep/changelog.gz ./usr/share/doc/hdsweep/copyright \
./usr/share/hdsweep/hdsweep.hlp ./usr/share/man/man1/hdsweep.1.gz "
[ "$files" = "$expected" ] || fail "installed files are: $files"
[ -x "$root/usr/bin/hdsweep" ] || fail "usr/bin/hdsweep is not executable"
[ -x "$root/usr/libexec/hdsweep/hs-motor-guard" ] || fail "the motor guardian is not executable"
cmp -s "$root/usr/share/hdsweep/hdsweep.hlp" "$src/data/hdsweep.hlp" ||
  fail "the installed help file differs from data/hdsweep.hlp"
if gzip -t "$root/usr/share/man/man1/hdsweep.1.gz" 2>/dev/null; then
  gzip -dc "$root/usr/share/man/man1/hdsweep.1.gz" | cmp -s - "$src/docs/hdsweep.1" ||
    fail "the installed man page differs from docs/hdsweep.1"
else
  fail "the man page is not a valid gzip file"
fi

# The copyright file in the machine-readable format, carrying the licence text of LICENSE.
copyright=$root/usr/share/doc/hdsweep/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not start with the machine-readable Format line"
awk '/^Files: \*$/ { f = 1 } f && /^Copyright: ./ { c = 1 } f && /^License: Expat$/ { l = 1 }
     END { exit !(f && c && l) }' "$copyright" ||
  fail "the copyright file lacks a 'Files: *' paragraph with Copyright and 'License: Expat'"
# The licence body: the continuation lines after License:, unindented, " ." standing for a blank line.
sed -n '/^License: Expat$/,/^[^ ]/{ /^ /p; }' "$copyright" | sed 's/^ //; s/^\.$//' >"$tmp/licence.deb"
sed '1,/^Copyright/d' "$src/LICENSE" | sed '/./,$!d' >"$tmp/licence.src"
cmp -s "$tmp/licence.deb" "$tmp/licence.src" ||
  fail "the licence in the copyright file differs from LICENSE: $(diff "$tmp/licence.src" "$tmp/licence.deb" | head -n 5)"

# The changelog's latest entry is this version of this package.
changelog=$root/usr/share/doc/hdsweep/changelog.gz
if gzip -t "$changelog" 2>/dev/null; then
  top=$(gzip -dc "$changelog" | head -n 1)
  case $top in
    "hdsweep ($version) "*) ;;
    *) fail "the changelog's latest entry is '$top', not hdsweep ($version)" ;;
  esac
else
  fail "the changelog is not a valid gzip file"
fi

# Debian's hardening and stripping, read off the binary itself.
if command -v readelf >/dev/null 2>&1; then
  bin=$root/usr/bin/hdsweep
  readelf -d "$bin" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "the binary is not linked with -z now"
  readelf -lW "$bin" | grep -q GNU_RELRO || fail "the binary has no read-only relocations (-z relro)"
  readelf --dyn-syms -W "$bin" | grep -q '__[a-z_]*_chk' || fail "the binary calls no fortified libc function"
  readelf -SW "$bin" | grep -Eq ' \.(comment|note) ' && fail "the binary keeps a .comment or .note section"
fi

# The package must pull in every shared library the binary needs, or it will not start.
depends=$(field Depends)
if command -v readelf >/dev/null 2>&1; then
  needed=$(readelf -d "$root/usr/bin/hdsweep" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
else
  needed="libc.so.6"
fi
for lib in $needed; do
  case $lib in
    # The program reads terminfo itself: a curses library back among its needs is a regression.
    libncurses*|libtinfo*) fail "the binary links $lib" ;;
    libcups.so.2) pkg=libcups2 ;;
    libstdc++.so.6) pkg=libstdc++6 ;;
    *) continue ;;
  esac
  echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -qx "$pkg" ||
    fail "Depends lacks $pkg for $lib: $depends"
done

# A folder without the help file: the notice, the bell, status 0, and nothing written there.
run_without_help() {
  bin=$1
  dir=$tmp/empty-$2
  mkdir "$dir"
  (cd "$dir" && TERM=xterm ${timeout:-} "$bin" </dev/null >"$tmp/out.txt" 2>"$tmp/err.txt")
  rc=$?
  [ $rc -eq 0 ] || fail "$bin without the help file exited $rc: $(cat "$tmp/err.txt")"
  grep -aq "Program files not found!" "$tmp/out.txt" || fail "$bin printed no 'Program files not found!' notice"
  cat "$tmp/out.txt" "$tmp/err.txt" | grep -aq "$(printf '\007')" || fail "$bin did not sound the bell"
  [ -z "$(ls -A "$dir")" ] || fail "$bin wrote files into a folder without the help file: $(ls -A "$dir")"
}
command -v timeout >/dev/null 2>&1 && timeout="timeout 30"
run_without_help "$root/usr/bin/hdsweep" scratch

# HDSWEEP_HOME names a folder that does not exist yet: the installed program makes it and gives
# it the installed help file, found beside the program (bin/../share/hdsweep). No terminal here,
# so it then ends with one line; the folder is what is checked.
home=$tmp/home/hdsweep
(TERM=xterm HDSWEEP_HOME=$home ${timeout:-} "$root/usr/bin/hdsweep" </dev/null >/dev/null 2>&1)
cmp -s "$home/hdsweep.hlp" "$root/usr/share/hdsweep/hdsweep.hlp" ||
  fail "HDSWEEP_HOME=$home did not get the installed help file"

# The installed program end to end in a pseudo-terminal: the main window, a recorded run, the
# viewer and printing, and Exit.
if [ -x "$build/tests/test_e2e" ]; then
  HDSWEEP_E2E_BINARY="$root/usr/bin/hdsweep" ${timeout:-} "$build/tests/test_e2e" \
    --gtest_filter='ProgramTest.MainWindowSitsAtItsPlaceWithItsColours*:ProgramTest.EscClearsTheScreenAndExitsWithZero:ProgramTest.FullRunOfDriveAIsRecordedAndShownInTheLogViewer:ProgramTest.HelpViewerPrintsTheHelpToTheFileChannel' \
    >"$tmp/e2e.log" 2>&1 || { cat "$tmp/e2e.log"; fail "the installed program failed its end-to-end run"; }
  grep -q "PASSED" "$tmp/e2e.log" || fail "the end-to-end run of the installed program ran no test"
fi

if command -v lintian >/dev/null 2>&1; then
  # As root lintian says it would rather not run so; that note is not a finding.
  lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1
  rc=$?
  grep -v 'running with root privileges is not recommended' "$tmp/lintian.log"
  if [ $rc -eq 0 ]; then
    echo "lintian $(lintian --version | sed 's/^Lintian v//'): no errors or warnings"
  else
    fail "lintian reports errors or warnings (exit $rc)"
  fi
else
  echo "lintian check skipped: lintian is not installed"
fi

if [ "${HDSWEEP_TEST_APT:-0}" = 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "apt check skipped: needs root and apt-get"
  elif dpkg-query -W -f='${Status}' hdsweep 2>/dev/null | grep -q "install ok installed"; then
    echo "apt check skipped: hdsweep is already installed on this machine"
  else
    cp "$deb" "$tmp/hdsweep.deb"
    if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$tmp/hdsweep.deb" >"$tmp/apt.log" 2>&1; then
      [ -x /usr/bin/hdsweep ] || fail "apt installed no /usr/bin/hdsweep"
      if command -v man >/dev/null 2>&1; then
        [ "$(man -w hdsweep 2>/dev/null)" = /usr/share/man/man1/hdsweep.1.gz ] || fail "man -w hdsweep finds no page"
      fi
      run_without_help /usr/bin/hdsweep apt
      DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq hdsweep >>"$tmp/apt.log" 2>&1 || fail "apt-get remove failed"
      for f in /usr/bin/hdsweep /usr/share/hdsweep/hdsweep.hlp /usr/share/man/man1/hdsweep.1.gz; do
        [ ! -e "$f" ] || fail "$f is left after removal"
      done
      echo "installed, run and removed with apt"
    else
      cat "$tmp/apt.log"
      fail "apt-get install of the package failed"
    fi
  fi
fi

[ $failed -eq 0 ] && echo "package $(basename "$deb") checked"
exit $failed
