#!/bin/sh
# The README's set-up on a bare machine: a minimal Debian root (debootstrap --variant=minbase, from
# this machine's own apt sources) is made once and cached; then, in a fresh copy of it, once as root
# and once as a user with sudo, the README's steps run in its order: clone, the install line, the
# first run of the installed program, and scripts/run.sh, each program to its main window and out
# again with Esc. A step that fails ends the check with its output, which names what was missing.
# Every step is timed. As the user, sudo is logged: it must not be asked for once all is installed.
#
# Usage: bare_machine_test.sh SOURCE_DIR CACHE_DIR (HDSWEEP_BARE_CACHE, when set, is used instead)
# Exits 77 (skipped) where it cannot make the root: not root, or no debootstrap, git or unshare.
set -u
src=$(cd "$1" && pwd)
cache=${HDSWEEP_BARE_CACHE:-$2}

. "$(dirname "$0")/private_namespace.sh"
private_namespace HDSWEEP_BARE_INSIDE "a bare Debian root needs root (debootstrap, chroot, mounts)" \
  "debootstrap git chroot script" "$0" "$@"

mkdir -p "$cache/archives/partial" "$cache/lists/partial" || exit 1
tmp=$(mktemp -d) || exit 1
# Unmounts everything under $tmp, innermost first; the folder is removed only when nothing is
# mounted there any more, and never across a file system boundary.
unmount_all() {
  for m in $(awk -v t="$tmp/" 'index($2, t) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null
  done
}
cleanup() {
  unmount_all
  if awk -v t="$tmp/" 'index($2, t) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "left $tmp in place: something is still mounted there"
  else
    rm -rf --one-file-system "$tmp"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f s", b - a }'; }
die() {
  echo "FAIL: $*"
  exit 1
}

# The suite and mirror this machine installs from, read from its own apt sources.
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk -v s="$suite" '/^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) { print u; exit } }')
[ -n "$mirror" ] || mirror=$(awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || die "no apt source for $suite in /etc/apt/sources.list*"

base=$cache/minbase-$suite.tar
if [ ! -f "$base" ]; then
  t=$(now)
  debootstrap --variant=minbase --cache-dir="$cache/archives" "$suite" "$tmp/base" "$mirror" >"$tmp/debootstrap.log" 2>&1 ||
    { tail -n 20 "$tmp/debootstrap.log"; die "debootstrap of $suite from $mirror failed"; }
  # The bare machine gets this machine's sources, as an installer would have set them.
  rm -f "$tmp/base/etc/apt/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && cp "$f" "$tmp/base$f"
  done
  tar -C "$tmp/base" -cf "$base.part" . && mv "$base.part" "$base" || die "cannot cache the root in $base"
  unmount_all
  rm -rf --one-file-system "$tmp/base"
  echo "step bootstrap $suite from $mirror: $(took "$t")"
fi

# One pass: a fresh root, then the README's steps as $1 (root, or a user that has sudo).
pass() {
  who=$1
  root=$tmp/root-$who
  mkdir "$root" && tar -C "$root" -xf "$base" || die "cannot unpack the cached root"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
  # The root keeps the device nodes debootstrap made; it gets its own pseudo-terminals, and
  # nothing of this machine's /dev.
  mount -t proc proc "$root/proc" &&
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts" &&
    rm -f "$root/dev/ptmx" && ln -s pts/ptmx "$root/dev/ptmx" &&
    mount --bind "$cache/archives" "$root/var/cache/apt/archives" &&
    mount --bind "$cache/lists" "$root/var/lib/apt/lists" || die "cannot mount into the root"
  if [ "$who" = root ]; then
    home=/root
    as() { chroot "$root" env -i HOME=/root TERM=xterm PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin sh -c "cd && $1"; }
  else
    # The machine's owner set up sudo; the user's own password would be asked, so it is logged.
    t=$(now)
    chroot "$root" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo' \
      >"$tmp/$who-sudo.log" 2>&1 || { tail -n 20 "$tmp/$who-sudo.log"; die "cannot install sudo in the root"; }
    chroot "$root" useradd -m -s /bin/bash "$who" || die "useradd $who"
    printf '%s ALL=(ALL) NOPASSWD: ALL\nDefaults logfile=/var/log/sudo-uses\n' "$who" >"$root/etc/sudoers.d/$who"
    echo "step $who: sudo and the user: $(took "$t")"
    home=/home/$who
    as() { chroot "$root" runuser -l "$who" -c "TERM=xterm; export TERM; $1"; }
  fi

  t=$(now)
  git clone -q "$src" "$root$home/headsweep" || die "git clone of $src"
  chroot "$root" chown -R "$who:" "$home/headsweep" || die "chown of the clone"
  echo "step $who: clone: $(took "$t")"

  t=$(now)
  as 'cd headsweep && nice -n 10 scripts/install.sh' >"$tmp/$who-install.log" 2>&1 ||
    { tail -n 30 "$tmp/$who-install.log"; die "as $who, scripts/install.sh failed"; }
  as 'command -v hdsweep' >/dev/null || die "as $who, scripts/install.sh left no hdsweep on PATH"
  echo "step $who: install line: $(took "$t")"
  [ "$who" = root ] || : >"$root/var/log/sudo-uses"

  for step in first-run run.sh; do
    case $step in
      first-run) cmd='HDSWEEP_HOME=~/.local/share/hdsweep hdsweep' ;;
      run.sh) cmd='cd headsweep && nice -n 10 scripts/run.sh' ;;
    esac
    screen=$tmp/$who-$step.screen
    # The feeder must not find the last step's screen.
    rm -f "$root/tmp/screen"
    t=$(now)
    esc_at_main_window "$root/tmp/screen" 600 | as "script -qefc 'stty rows 25 cols 80 && $cmd' /tmp/screen" \
      >/dev/null 2>&1
    rc=$?
    cp "$root/tmp/screen" "$screen" 2>/dev/null
    if [ $rc -ne 0 ] || ! grep -aq "Available Drives" "$screen"; then
      tr -d '\033' <"$screen" | tail -n 30
      die "as $who, '$cmd' exited $rc without its main window and back"
    fi
    echo "step $who: $step to the main window and back: $(took "$t")"
  done
  if [ "$who" != root ] && [ -s "$root/var/log/sudo-uses" ]; then
    cat "$root/var/log/sudo-uses"
    die "as $who, sudo was asked for with everything installed"
  fi
  unmount_all
  rm -rf --one-file-system "$root"
}

pass root
pass ada
echo "the README's set-up works on a bare $suite, as root and as a user with sudo"
