#!/bin/sh
# Builds a firmware-like corpus from real tools: flash images laid out as boards ship them, each a bootloader
# (raw AArch64 or ARM code from objcopy -O binary), a kernel (an AArch64 ELF compressed by xz, gzip or lzma)
# in a uImage or a FIT image (mkimage), a squashfs root holding AArch64 programs and Debian's AArch64
# libraries (mksquashfs, five compressors), and an appended signature (a PKCS#7 signedData from openssl cms,
# or a raw RSA signature), with 0xFF or zero padding to the erase block between the parts.
#
# Split 1 (the default): loaders from a small C program and Debian's AArch64 ld.so and libc, kernels from
# libgcc_s and libstdc++, roots of two programs with ld.so, libgcc_s and libm (gzip, xz, lzo, lz4, zstd),
# uImage (xz, gzip, lzma, none) and FIT images, PKCS#7 from openssl cms and raw RSA signatures.
# Split 2, held out (never read while changing the map): other sources and other tools' settings: loaders
# from another C program (Thumb) and the ARM libstdc++, kernels from libc_malloc_debug and libgfortran under
# bzip2, lz4 and zstd, a multi-file uImage and a ramdisk uImage of a gzip cpio, roots of other programs with
# libresolv, libnss, libthread_db and libanl as squashfs (lzma; xz with the ARM filter and 64 KiB blocks),
# cramfs and a UBI volume, PKCS#7 from openssl smime carrying two certificates, a raw ECDSA signature.
#
# Writes DIR/NAME.bin and DIR/NAME.layout, one line per part: "part OFFSET SIZE FORMAT" for the parts laid
# end to end, and "inside OFFSET SIZE FORMAT" for a structure inside a part (offsets in the image) whose
# bytes are plain in it, such as a uImage's payload or a signedData's certificate. FORMAT is the map's name
# of the format (it may hold spaces), or "code", "signature", "padding" for bytes no signature names. A
# squashfs part holds mksquashfs's padding to 4 KiB after the file system's bytes. calibration/score_firmware.py reads both.
#
# Tools: clang-14 and lld-14, llvm-objcopy-14, mkimage (u-boot-tools), dtc, mksquashfs (squashfs-tools),
# xz, gzip, openssl, python3 (scripts/packages.txt) and the AArch64 libraries of libc6-arm64-cross and
# libstdc++6-arm64-cross (calibration/packages.txt). A missing tool fails the script.
# Usage: calibration/build-firmware-corpus.sh DIR [SPLIT]
set -eu
out=${1:?usage: build-firmware-corpus.sh DIR [SPLIT]}
split=${2:-1}
rm -rf "$out"
mkdir -p "$out/.inputs"
w="$out/.inputs"
libs=/usr/aarch64-linux-gnu/lib
[ -f "$libs/libc.so.6" ] || { echo "missing $libs/libc.so.6 (calibration/install-deps.sh)" >&2; exit 1; }

# Freestanding programs, as a bootloader and a root's programs are when no libc is linked in.
cc_a64="clang-14 --target=aarch64-linux-gnu -nostdlib -static -fuse-ld=lld -O2 -Wl,--build-id=none"
cc_arm="clang-14 --target=armv7a-linux-gnueabihf -mthumb -nostdlib -static -fuse-ld=lld -O2 -Wl,--build-id=none"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$w/key.pem" -out "$w/cert.pem" -subj /CN=firmware \
    -days 1 2> /dev/null
openssl x509 -in "$w/cert.pem" -outform DER -out "$w/cert.der"

# Image building: parts appended in turn, each line of the layout written as it is placed.
start() { image="$out/$1.bin" layout="$out/$1.layout"; : > "$image"; : > "$layout"; }
add() {  # add FORMAT FILE
    last=$(stat -c %s "$image")
    echo "part $last $(stat -c %s "$2") $1" >> "$layout"
    cat "$2" >> "$image"
}
root() {  # root COUNT: the part just added holds COUNT AArch64 programs and libraries
    echo "root $last $1" >> "$layout"
}
pad() {  # pad BLOCK BYTE: to a multiple of BLOCK bytes with BYTE (octal), a padding part when any
    size=$(stat -c %s "$image")
    fill=$(( ($1 - size % $1) % $1 ))
    [ "$fill" -gt 0 ] || return 0
    echo "part $size $fill padding" >> "$layout"
    head -c "$fill" /dev/zero | tr '\000' "\\$2" >> "$image"
}
inside() {  # inside FORMAT FILE [HEAD]: where FILE's bytes (its first HEAD) lie in the image, found once
    python3 - "$image" "$2" "$1" "${3:-0}" >> "$layout" << 'EOF'
import sys
image, part = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
size = len(part)
part = part[:int(sys.argv[4])] if int(sys.argv[4]) else part
at = image.find(part)
assert at >= 0 and image.find(part, at + 1) < 0, sys.argv[2]
print("inside", at, size, sys.argv[3])
EOF
}
sign_cms() {  # a detached PKCS#7 signedData over the image so far, appended
    openssl cms -sign -binary -in "$image" -signer "$w/cert.pem" -inkey "$w/key.pem" -outform DER \
        -out "$w/image.p7s"
    add PKCS#7 "$w/image.p7s"
    inside X.509 "$w/cert.der"
}
sign_raw() {  # a raw RSA-2048 signature of the image so far, appended
    openssl dgst -sha256 -sign "$w/key.pem" -out "$w/image.sig" "$image"
    add signature "$w/image.sig"
}

split1() {
cat > "$w/boot.c" << 'EOF'
typedef unsigned int u32;
typedef unsigned long size;
static const char banner[] = "Boot loader 2027.01 (board rev 3)\r\n";
static volatile u32* const uart = (u32*)0x09000000;
static u32 table[256];
static void say(const char* text) { while (*text) { *uart = (u32)*text++; } }
static void crc_init(void) {
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) { c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1; }
        table[n] = c;
    }
}
static u32 crc(const unsigned char* p, size n) {
    u32 c = 0xFFFFFFFFu;
    while (n--) { c = table[(c ^ *p++) & 0xFF] ^ (c >> 8); }
    return ~c;
}
static void copy(unsigned char* to, const unsigned char* from, size n) { while (n--) { *to++ = *from++; } }
void _start(void) {
    say(banner);
    crc_init();
    const unsigned char* flash = (const unsigned char*)0x10000;
    unsigned char* ram = (unsigned char*)0x80000;
    const u32 length = ((const u32*)flash)[3];
    if (crc(flash + 64, length) != ((const u32*)flash)[6]) { say("bad image\r\n"); for (;;) { } }
    copy(ram, flash + 64, length);
    ((void (*)(void))ram)();
}
EOF
cat > "$w/init.c" << 'EOF'
static const char* const steps[] = {"mount /proc", "mount /sys", "start network", "start shell"};
static volatile const char* last;
void _start(void) { for (unsigned i = 0;; i = (i + 1) % 4) { last = steps[i]; } }
EOF
cat > "$w/busy.c" << 'EOF'
static volatile unsigned long counter;
void _start(void) { for (;;) { counter = counter * 6364136223846793005ul + 1442695040888963407ul; } }
EOF
$cc_a64 "$w/boot.c" -o "$w/boot64.elf"
llvm-objcopy-14 -O binary "$w/boot64.elf" "$w/boot64.bin"
$cc_arm "$w/boot.c" -o "$w/boot32.elf"
llvm-objcopy-14 -O binary "$w/boot32.elf" "$w/boot32.bin"
# A larger loader: the code of Debian's AArch64 dynamic loader, as much code as a real U-Boot carries; and a
# large one with its strings and tables too, the loaded image of Debian's AArch64 libc.
llvm-objcopy-14 -O binary --only-section=.text "$libs/ld-linux-aarch64.so.1" "$w/bootld.bin"
llvm-objcopy-14 -O binary "$libs/libc.so.6" "$w/bootlibc.bin"

# The kernel: an AArch64 ELF of some size (Debian's libgcc_s for AArch64), compressed as kernels ship.
cp "$libs/libgcc_s.so.1" "$w/kernel.elf"
xz -c "$w/kernel.elf" > "$w/kernel.xz"
gzip -9 -n -c "$w/kernel.elf" > "$w/kernel.gz"
xz --format=lzma -c "$w/kernel.elf" > "$w/kernel.lzma"
mkimage -A arm64 -O linux -T kernel -C none -a 0x80000 -e 0x80000 -n linux-xz -d "$w/kernel.xz" \
    "$w/kernel-xz.uimg" > /dev/null
mkimage -A arm64 -O linux -T kernel -C gzip -a 0x80000 -e 0x80000 -n linux-gzip -d "$w/kernel.gz" \
    "$w/kernel-gz.uimg" > /dev/null
# An uncompressed kernel: a large AArch64 ELF (Debian's libstdc++ for AArch64) as the uImage's payload.
cp "$(readlink -f "$libs/libstdc++.so.6")" "$w/kernel-big.elf"
mkimage -A arm64 -O linux -T kernel -C none -a 0x80000 -e 0x80000 -n linux-plain -d "$w/kernel-big.elf" \
    "$w/kernel-plain.uimg" > /dev/null
mkimage -A arm64 -O linux -T kernel -C lzma -a 0x80000 -e 0x80000 -n linux-lzma -d "$w/kernel.lzma" \
    "$w/kernel-lzma.uimg" > /dev/null

# A FIT image: the gzip kernel and a device tree, in one flattened device tree.
cat > "$w/board.dts" << 'EOF'
/dts-v1/;
/ { model = "Kestrel test board"; compatible = "kestrel,board"; #address-cells = <1>; #size-cells = <1>;
    memory@80000000 { device_type = "memory"; reg = <0x80000000 0x20000000>; };
    chosen { bootargs = "console=ttyAMA0 root=/dev/mtdblock2"; }; };
EOF
dtc -I dts -O dtb -o "$w/board.dtb" "$w/board.dts" 2> /dev/null
cat > "$w/fit.its" << EOF
/dts-v1/;
/ { description = "Kestrel FIT"; #address-cells = <1>;
    images {
        kernel { description = "kernel"; data = /incbin/("kernel.gz"); type = "kernel"; arch = "arm64";
                 os = "linux"; compression = "gzip"; load = <0x80000>; entry = <0x80000>; };
        fdt { description = "board"; data = /incbin/("board.dtb"); type = "flat_dt"; arch = "arm64";
              compression = "none"; };
    };
    configurations { default = "conf"; conf { kernel = "kernel"; fdt = "fdt"; }; };
};
EOF
(cd "$w" && mkimage -f fit.its fit.itb > /dev/null)

# The root: freestanding programs and Debian's AArch64 libraries, squashed by each compressor.
mkdir -p "$w/root/bin" "$w/root/lib" "$w/root/etc"
$cc_a64 "$w/init.c" -o "$w/root/bin/init"
$cc_a64 "$w/busy.c" -o "$w/root/bin/busy"
cp "$libs/ld-linux-aarch64.so.1" "$libs/libgcc_s.so.1" "$libs/libm.so.6" "$w/root/lib/"
printf 'hostname=kestrel\nconsole=ttyAMA0\n' > "$w/root/etc/config"
for comp in gzip xz lzo lz4 zstd; do
    mksquashfs "$w/root" "$w/root-$comp.sqfs" -noappend -quiet -comp "$comp" -all-root > /dev/null
done

# 1. The classic layout: loader, uImage (xz kernel), squashfs (xz), PKCS#7, 64 KiB blocks of 0xFF.
start flash-xz
add code "$w/boot64.bin"; pad 65536 377
add uImage "$w/kernel-xz.uimg"; inside xz "$w/kernel.xz"; pad 65536 377
add squashfs "$w/root-xz.sqfs"; root 5; pad 65536 377
sign_cms

# 2. Another order and other compressors: the root first after a large loader, a gzip uImage, zero padding to
# 128 KiB blocks, a raw signature at the end.
start flash-gzip
add code "$w/bootld.bin"; pad 131072 000
add squashfs "$w/root-gzip.sqfs"; root 5; pad 131072 000
add uImage "$w/kernel-gz.uimg"; inside gzip "$w/kernel.gz"; pad 131072 000
sign_raw

# 3. A FIT image (gzip kernel and device tree) after a 32-bit ARM loader, an lz4 root, PKCS#7.
start flash-fit
add code "$w/boot32.bin"; pad 65536 377
add "device tree" "$w/fit.itb"; inside gzip "$w/kernel.gz"; inside "device tree" "$w/board.dtb"
pad 65536 377
add squashfs "$w/root-lz4.sqfs"; root 5; pad 65536 377
sign_cms

# 4. Parts back to back with no padding: lzma uImage, zstd root, a lone device tree, PKCS#7.
start flash-packed
add code "$w/boot64.bin"
add uImage "$w/kernel-lzma.uimg"; inside lzma "$w/kernel.lzma"
add squashfs "$w/root-zstd.sqfs"; root 5
add "device tree" "$w/board.dtb"
sign_cms

# 5. An lzo root and two kernels (xz and gzip uImages), 0xFF to 64 KiB blocks, a raw signature.
start flash-dual
add code "$w/boot64.bin"; pad 65536 377
add uImage "$w/kernel-xz.uimg"; inside xz "$w/kernel.xz"; pad 65536 377
add uImage "$w/kernel-gz.uimg"; inside gzip "$w/kernel.gz"; pad 65536 377
add squashfs "$w/root-lzo.sqfs"; root 5; pad 65536 377
sign_raw

# 6. A large loader with its strings, an uncompressed kernel (a plain ELF in the uImage), a gzip root, PKCS#7.
start flash-large
add code "$w/bootlibc.bin"; pad 65536 377
add uImage "$w/kernel-plain.uimg"; inside ELF "$w/kernel-big.elf"; pad 65536 377
add squashfs "$w/root-gzip.sqfs"; root 5; pad 65536 377
sign_cms
}

split2() {
cat > "$w/spl.c" << 'EOF'
typedef unsigned int u32;
static volatile u32* const console = (u32*)0x1C090000;
static const char* const messages[] = {"SPL: DRAM init", "SPL: loading FIT", "SPL: jumping to kernel"};
static void put(const char* s) { while (*s) { while (console[6] & 0x20) { } console[0] = (u32)*s++; } }
static u32 sum(const unsigned char* p, u32 n) {
    u32 a = 1, b = 0;
    while (n--) { a = (a + *p++) % 65521; b = (b + a) % 65521; }
    return (b << 16) | a;
}
void _start(void) {
    for (u32 i = 0; i < 3; ++i) { put(messages[i]); }
    const u32* header = (const u32*)0x40000;
    if (sum((const unsigned char*)header + 64, header[3]) == header[7]) { ((void (*)(void))0x80000)(); }
    for (;;) { }
}
EOF
cat > "$w/shell.c" << 'EOF'
static char line[128];
static volatile char* const uart = (char*)0x09000000;
static int same(const char* a, const char* b) { while (*a && *a == *b) { ++a; ++b; } return *a == *b; }
void _start(void) {
    for (;;) {
        int n = 0;
        while (n < 127 && (line[n] = *uart) != '\n') { ++n; }
        line[n] = 0;
        if (same(line, "reboot")) { *(volatile int*)0x09010000 = 1; }
    }
}
EOF
cat > "$w/watchdog.c" << 'EOF'
static volatile unsigned* const dog = (unsigned*)0x0A000000;
void _start(void) { for (unsigned t = 0;; ++t) { if ((t & 0xFFFF) == 0) { dog[0] = 0x1ACCE551; dog[1] = t; } } }
EOF
cc_a64_o0="clang-14 --target=aarch64-linux-gnu -nostdlib -static -fuse-ld=lld -O0 -Wl,--build-id=none"
$cc_arm "$w/spl.c" -o "$w/spl.elf"
llvm-objcopy-14 -O binary "$w/spl.elf" "$w/spl.bin"
llvm-objcopy-14 -O binary "$(readlink -f /usr/arm-linux-gnueabihf/lib/libstdc++.so.6)" "$w/bootarm.bin"

cp "$libs/libc_malloc_debug.so.0" "$w/kernel.elf"
cp "$(readlink -f "$libs/libgfortran.so.5")" "$w/kernel-big.elf"
bzip2 -9 -c "$w/kernel.elf" > "$w/kernel.bz2"
lz4 -9 -q -c "$w/kernel.elf" > "$w/kernel.lz4"
zstd -19 -q -c "$w/kernel-big.elf" > "$w/kernel.zst"
for comp in bzip2:bz2 lz4:lz4 zstd:zst; do
    mkimage -A arm64 -O linux -T kernel -C "${comp%%:*}" -a 0x40080000 -e 0x40080000 -n "board-${comp%%:*}" \
        -d "$w/kernel.${comp#*:}" "$w/kernel-${comp#*:}.uimg" > /dev/null
done

mkdir -p "$w/root/sbin" "$w/root/usr/lib" "$w/root/etc/init.d"
$cc_a64_o0 "$w/shell.c" -o "$w/root/sbin/shell"
$cc_a64_o0 "$w/watchdog.c" -o "$w/root/sbin/watchdog"
cp "$libs/libresolv.so.2" "$libs/libnss_dns.so.2" "$libs/libnss_files.so.2" "$libs/libthread_db.so.1" \
    "$libs/libanl.so.1" "$w/root/usr/lib/"
printf '#!/bin/sh\n/sbin/watchdog &\nexec /sbin/shell\n' > "$w/root/etc/init.d/rcS"
mksquashfs "$w/root" "$w/root-lzma.sqfs" -noappend -quiet -comp lzma -all-root > /dev/null
mksquashfs "$w/root" "$w/root-bcj.sqfs" -noappend -quiet -comp xz -Xbcj arm -b 65536 -all-root > /dev/null
mkfs.cramfs "$w/root" "$w/root.cramfs" > /dev/null
(cd "$w/root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) | gzip -9 -n > "$w/ramdisk.cpio.gz"
mkimage -A arm64 -O linux -T ramdisk -C none -n ramdisk -d "$w/ramdisk.cpio.gz" "$w/ramdisk.uimg" > /dev/null
mkimage -A arm64 -O linux -T multi -C none -n multi -d "$w/kernel.lz4:$w/ramdisk.cpio.gz" "$w/multi.uimg" \
    > /dev/null
printf '[rootfs]\nmode=ubi\nimage=%s\nvol_id=0\nvol_type=static\nvol_name=rootfs\n' "$w/root-bcj.sqfs" \
    > "$w/ubi.cfg"
ubinize -o "$w/root.ubi" -m 2048 -p 128KiB -s 2048 "$w/ubi.cfg" > /dev/null

openssl req -x509 -newkey rsa:3072 -nodes -keyout "$w/ca.pem" -out "$w/ca-cert.pem" -subj /CN=vendor-ca \
    -days 2 2> /dev/null
openssl x509 -in "$w/ca-cert.pem" -outform DER -out "$w/ca-cert.der"
openssl ecparam -name prime256v1 -genkey -noout -out "$w/ec.pem"
sign_smime() {  # a detached PKCS#7 signedData from openssl smime, with the signer's and the vendor's certificates
    openssl smime -sign -binary -in "$image" -signer "$w/cert.pem" -inkey "$w/key.pem" \
        -certfile "$w/ca-cert.pem" -outform DER -out "$w/image.p7"
    add PKCS#7 "$w/image.p7"
    inside X.509 "$w/cert.der"
    inside X.509 "$w/ca-cert.der"
}
sign_ec() {  # a raw ECDSA signature (a DER SEQUENCE of two integers) of the image so far, appended
    openssl dgst -sha256 -sign "$w/ec.pem" -out "$w/image.sig" "$image"
    add signature "$w/image.sig"
}

# 1. A Thumb SPL, a bzip2 uImage, an lzma root, 0xFF to 64 KiB, PKCS#7 with two certificates.
start spl-bzip2
add code "$w/spl.bin"; pad 65536 377
add uImage "$w/kernel-bz2.uimg"; inside bzip2 "$w/kernel.bz2"; pad 65536 377
add squashfs "$w/root-lzma.sqfs"; root 7; pad 65536 377
sign_smime

# 2. A large ARM loader with its strings, a zstd uImage of a large kernel, a UBI volume holding an xz root
# (ARM filter, 64 KiB blocks), zero padding to 128 KiB, an ECDSA signature.
start ubi-zstd
add code "$w/bootarm.bin"; pad 131072 000
add uImage "$w/kernel-zst.uimg"; inside zstd "$w/kernel.zst"; pad 131072 000
add UBI "$w/root.ubi"; inside squashfs "$w/root-bcj.sqfs" 2048; root 7; pad 131072 000
sign_ec

# 3. A multi-file uImage (lz4 kernel and gzip cpio ramdisk), a cramfs root, 0xFF to 128 KiB, PKCS#7.
start multi-cramfs
add code "$w/spl.bin"; pad 131072 377
add uImage "$w/multi.uimg"; inside lz4 "$w/kernel.lz4"; inside gzip "$w/ramdisk.cpio.gz"; pad 131072 377
add cramfs "$w/root.cramfs"; root 7; pad 131072 377
sign_smime

# 4. Parts back to back: the SPL, an lz4 uImage, a ramdisk uImage of a gzip cpio, an xz root, ECDSA.
start ramdisk-packed
add code "$w/spl.bin"
add uImage "$w/kernel-lz4.uimg"; inside lz4 "$w/kernel.lz4"
add uImage "$w/ramdisk.uimg"; inside gzip "$w/ramdisk.cpio.gz"; root 7
add squashfs "$w/root-bcj.sqfs"; root 7
sign_ec
}

case $split in
1) split1 ;;
2) split2 ;;
*) echo "build-firmware-corpus.sh: split 1 or 2" >&2; exit 1 ;;
esac
rm -rf "$w"
