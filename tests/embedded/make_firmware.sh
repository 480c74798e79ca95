#!/bin/sh
# Writes OUT_DIR/firmware.bin, laid out as flash images often are: a bootloader (raw AArch64 code) padded
# with 0xFF to 64 KiB, a uImage whose payload is an xz-compressed AArch64 kernel, padding to the next 64 KiB,
# a gzip-compressed squashfs root holding AArch64 programs, and a PKCS#7 signature of all that appended.
# OUT_DIR/layout lists "NAME OFFSET SIZE" for each part. Any tool missing or failing fails the script.
# Usage: make_firmware.sh OUT_DIR
set -eu
out=$1
cd "$out"
cc="clang-14 --target=aarch64-linux-gnu -nostdlib -static -fuse-ld=lld -Os -Wl,--build-id=none"
printf 'void _start(void) { for (volatile int i = 0;; ++i) { } }\n' > loop.c
printf 'static const char banner[] = "kestrel %s";\nvoid _start(void) { for (volatile const char* p = banner;; ++p) { } }\n' \
    init > init.c
printf 'static volatile int counter;\nvoid _start(void) { for (;;) { counter = counter * 3 + 1; } }\n' > busy.c
$cc loop.c -o boot.elf
llvm-objcopy-14 -O binary --only-section=.text boot.elf boot.bin
$cc -DKERNEL loop.c -o kernel.elf
xz -c kernel.elf > kernel.xz
mkimage -A arm64 -O linux -T kernel -C none -a 0x80000 -e 0x80000 -n firmware-kernel -d kernel.xz kernel.uimg \
    > /dev/null
mkdir -p root/bin root/etc
$cc init.c -o root/bin/init
$cc busy.c -o root/bin/busy
$cc loop.c -o root/bin/idle
printf 'hostname=kestrel\n' > root/etc/config
mksquashfs root root.sqfs -noappend -quiet -nopad -comp gzip -all-root > /dev/null

pad() {  # pad FILE to a multiple of 64 KiB with 0xFF
    size=$(stat -c %s "$1")
    fill=$(( (65536 - size % 65536) % 65536 ))
    head -c "$fill" /dev/zero | tr '\000' '\377' >> "$1"
}
cp boot.bin image.bin
pad image.bin
echo "boot 0 $(stat -c %s boot.bin)" > layout
echo "uImage $(stat -c %s image.bin) $(stat -c %s kernel.uimg)" >> layout
cat kernel.uimg >> image.bin
pad image.bin
echo "squashfs $(stat -c %s image.bin) $(stat -c %s root.sqfs)" >> layout
cat root.sqfs >> image.bin

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=firmware -days 1 2> /dev/null
openssl cms -sign -binary -in image.bin -signer cert.pem -inkey key.pem -outform DER -out image.p7s
cp image.bin firmware.bin
echo "PKCS#7 $(stat -c %s firmware.bin) $(stat -c %s image.p7s)" >> layout
cat image.p7s >> firmware.bin
