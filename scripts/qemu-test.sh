#!/bin/sh
# Runs Headsweep's real back ends on an emulated PC: QEMU's floppy controller (TCG, no network),
# booting Debian's own kernel with a small initramfs that holds the program, its libraries, its
# terminfo and two floppy modules: Debian's stock one, and the same source built out of tree with
# the raw command. Ends with "N passed, N failed"; the status is non-zero on failure.
#
# Downloads go to ${QEMU_CACHE:-$BUILD_DIR/qemu-cache} and are reused. The kernel is unpacked
# there with dpkg-deb, never installed as this machine's kernel. Needs root for apt-get.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cache=${QEMU_CACHE:-$build/qemu-cache}
start=$(date +%s)

# The program and the host-side driver (which needs the test dependencies: libvterm).
HDSWEEP_DEPS=test BUILD_DIR=$build "$top/scripts/build.sh" -DHDSWEEP_TESTS=ON || exit 1

need=""
for p in qemu-system-x86 busybox-static xz-utils make gcc libc6-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
if [ -n "$need" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

# Debian's current kernel, with the headers and source of the same version.
image_pkg=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-.*-amd64\)$/\1/p' | head -n 1)
abi=${image_pkg#linux-image-}
abi=${abi%-amd64}
series=$(echo "$abi" | cut -d. -f1,2)
version=$(apt-cache show "$image_pkg" | sed -n 's/^Version: //p' | head -n 1)
[ -n "$abi" ] && [ -n "$version" ] || { echo "FAIL: no Debian kernel package found (apt-get update?)"; exit 1; }
mkdir -p "$cache/debs"
root=$cache/root-$abi
if [ ! -f "$root/.unpacked" ]; then
  (cd "$cache/debs" && apt-get download -q "$image_pkg=$version" "linux-headers-$abi-amd64=$version" \
    "linux-headers-$abi-common=$version" "linux-kbuild-$series=$version" "linux-source-$series=$version" 2>&1 |
    grep -v '^W: Download is performed unsandboxed' || true)
  rm -rf "$root"
  mkdir -p "$root"
  for deb in "$cache"/debs/linux-image-"$abi"-amd64_"$version"_*.deb "$cache"/debs/linux-headers-"$abi"-*_"$version"_*.deb \
    "$cache"/debs/linux-kbuild-"$series"_"$version"_*.deb; do
    dpkg-deb -x "$deb" "$root"
  done
  # The headers' Makefile includes the common tree by its installed path.
  sed -i "s|/usr/src/|$root/usr/src/|" "$root/usr/src/linux-headers-$abi-amd64/Makefile"
  touch "$root/.unpacked"
fi

# floppy.ko with the raw command, which no stock Debian kernel enables.
kmod=$cache/floppy-rawcmd-$abi
if [ ! -f "$kmod/floppy.ko" ]; then
  rm -rf "$kmod"
  mkdir -p "$kmod"
  dpkg-deb --fsys-tarfile "$cache"/debs/linux-source-"$series"_"$version"_all.deb |
    tar -xO "./usr/src/linux-source-$series.tar.xz" |
    tar -xJ -O "linux-source-$series/drivers/block/floppy.c" >"$kmod/floppy.c"
  printf 'obj-m := floppy.o\nccflags-y := -DCONFIG_BLK_DEV_FD_RAWCMD=1\n' >"$kmod/Kbuild"
  make -s -C "$root/usr/src/linux-headers-$abi-amd64" M="$kmod" modules >"$kmod/build.log" 2>&1 ||
    { cat "$kmod/build.log"; echo "FAIL: floppy.ko with the raw command did not build"; exit 1; }
fi

# The initramfs.
images=$build/qemu-images
ir=$images/initramfs
rm -rf "$ir"
mkdir -p "$ir/bin" "$ir/usr/share/terminfo/x" "$ir/usr/share/terminfo/l"
cp /bin/busybox "$ir/bin/busybox"
cp "$top/tests/qemu/init" "$ir/init"
chmod 755 "$ir/init"
cp "$build/hdsweep" "$ir/hdsweep"
cp "$build/hs-motor-guard" "$ir/hs-motor-guard"
cp "$top/data/hdsweep.hlp" "$ir/hdsweep.hlp"
g++ -std=c++20 -O2 -Wall -Wextra -static -o "$ir/guest_tool" "$top/tests/qemu/guest_tool.cpp"
cp "$root/lib/modules/$abi-amd64/kernel/drivers/block/floppy.ko" "$ir/floppy-stock.ko"
cp "$kmod/floppy.ko" "$ir/floppy-raw.ko"
# The files layer's tests and the kernel's FAT, for a DOS diskette in the emulated drive.
strip -o "$ir/test_platform" "$build/tests/test_platform"
for m in fs/fat/fat fs/fat/vfat fs/nls/nls_cp437 fs/nls/nls_ascii; do
  cp "$root/lib/modules/$abi-amd64/kernel/$m.ko" "$ir/"
done
for lib in $(ldd "$build/hdsweep" "$build/hs-motor-guard" "$build/tests/test_platform" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'); do
  mkdir -p "$ir$(dirname "$lib")"
  cp -L "$lib" "$ir$lib"
done
# The UTF-8 locale every Debian has (libc-bin), so that LANG=C.UTF-8 in the guest is as here.
mkdir -p "$ir/usr/lib/locale"
cp -r /usr/lib/locale/C.utf8 "$ir/usr/lib/locale/"
cp /lib/terminfo/x/xterm-256color "$ir/usr/share/terminfo/x/"
cp /lib/terminfo/l/linux "$ir/usr/share/terminfo/l/"
(cd "$ir" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$images/initrd.gz"
cp "$root/boot/vmlinuz-$abi-amd64" "$images/vmlinuz"
[ -f "$images/floppy.img" ] || dd if=/dev/zero of="$images/floppy.img" bs=1024 count=1440 2>/dev/null

out=$build/qemu-out
rm -rf "$out"
mkdir -p "$out"
echo "emulated-PC test: kernel $abi, $(qemu-system-x86_64 --version | head -n 1), ready after $(( $(date +%s) - start )) s"
# QEMU_TEST_ONLY=driver-kill runs only the cleaning runs whose name has it; =console only the
# windows on the PC's own text console.
# Under set -e a failing run would end the subshell before its status is written.
(HDSWEEP_KNOWN_FAULTS=$top/tests/realterm/known_faults "$build/tests/hs_emulated_pc" "$images" "$out" \
  ${QEMU_TEST_ONLY:+"$QEMU_TEST_ONLY"} && st=0 || st=$?; echo $st >"$out/status") 2>&1 |
  tee "$out/report.txt"
exit "$(cat "$out/status")"
