#!/bin/sh
# Builds a firmware-like corpus from real tools: flash images laid out as boards ship them, each a bootloader
# (raw AArch64 or ARM code from objcopy -O binary), a kernel (an AArch64 ELF compressed by xz, gzip or lzma)
# in a uImage or a FIT image (mkimage), a squashfs root holding AArch64 programs and Debian's AArch64
# libraries (mksquashfs, five compressors), and an appended signature (a PKCS#7 signedData from openssl cms,
# or a raw RSA signature), with 0xFF or zero padding to the erase block between the parts.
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
# Usage: calibration/build-firmware-corpus.sh DIR
set -eu
out=${1:?usage: build-firmware-corpus.sh DIR}
rm -rf "$out"
mkdir -p "$out/.inputs"
w="$out/.inputs"
libs=/usr/aarch64-linux-gnu/lib
[ -f "$libs/libc.so.6" ] || { echo "missing $libs/libc.so.6 (calibration/install-deps.sh)" >&2; exit 1; }

# Freestanding programs, as a bootloader and a root's programs are when no libc is linked in.
cc_a64="clang-14 --target=aarch64-linux-gnu -nostdlib -static -fuse-ld=lld -O2 -Wl,--build-id=none"
cc_arm="clang-14 --target=armv7a-linux-gnueabihf -mthumb -nostdlib -static -fuse-ld=lld -O2 -Wl,--build-id=none"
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

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$w/key.pem" -out "$w/cert.pem" -subj /CN=firmware \
    -days 1 2> /dev/null
openssl x509 -in "$w/cert.pem" -outform DER -out "$w/cert.der"

# Image building: parts appended in turn, each line of the layout written as it is placed.
start() { image="$out/$1.bin" layout="$out/$1.layout"; : > "$image"; : > "$layout"; }
add() {  # add FORMAT FILE
    echo "part $(stat -c %s "$image") $(stat -c %s "$2") $1" >> "$layout"
    cat "$2" >> "$image"
}
pad() {  # pad BLOCK BYTE: to a multiple of BLOCK bytes with BYTE (octal), a padding part when any
    size=$(stat -c %s "$image")
    fill=$(( ($1 - size % $1) % $1 ))
    [ "$fill" -gt 0 ] || return 0
    echo "part $size $fill padding" >> "$layout"
    head -c "$fill" /dev/zero | tr '\000' "\\$2" >> "$image"
}
inside() {  # inside FORMAT FILE: where FILE's bytes lie in the image, found once
    python3 - "$image" "$2" "$1" >> "$layout" << 'EOF'
import sys
image, part = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
at = image.find(part)
assert at >= 0 and image.find(part, at + 1) < 0, sys.argv[2]
print("inside", at, len(part), sys.argv[3])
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

# 1. The classic layout: loader, uImage (xz kernel), squashfs (xz), PKCS#7, 64 KiB blocks of 0xFF.
start flash-xz
add code "$w/boot64.bin"; pad 65536 377
add uImage "$w/kernel-xz.uimg"; inside xz "$w/kernel.xz"; pad 65536 377
add squashfs "$w/root-xz.sqfs"; pad 65536 377
sign_cms

# 2. Another order and other compressors: the root first after a large loader, a gzip uImage, zero padding to
# 128 KiB blocks, a raw signature at the end.
start flash-gzip
add code "$w/bootld.bin"; pad 131072 000
add squashfs "$w/root-gzip.sqfs"; pad 131072 000
add uImage "$w/kernel-gz.uimg"; inside gzip "$w/kernel.gz"; pad 131072 000
sign_raw

# 3. A FIT image (gzip kernel and device tree) after a 32-bit ARM loader, an lz4 root, PKCS#7.
start flash-fit
add code "$w/boot32.bin"; pad 65536 377
add "device tree" "$w/fit.itb"; inside gzip "$w/kernel.gz"; inside "device tree" "$w/board.dtb"
pad 65536 377
add squashfs "$w/root-lz4.sqfs"; pad 65536 377
sign_cms

# 4. Parts back to back with no padding: lzma uImage, zstd root, a lone device tree, PKCS#7.
start flash-packed
add code "$w/boot64.bin"
add uImage "$w/kernel-lzma.uimg"; inside lzma "$w/kernel.lzma"
add squashfs "$w/root-zstd.sqfs"
add "device tree" "$w/board.dtb"
sign_cms

# 5. An lzo root and two kernels (xz and gzip uImages), 0xFF to 64 KiB blocks, a raw signature.
start flash-dual
add code "$w/boot64.bin"; pad 65536 377
add uImage "$w/kernel-xz.uimg"; inside xz "$w/kernel.xz"; pad 65536 377
add uImage "$w/kernel-gz.uimg"; inside gzip "$w/kernel.gz"; pad 65536 377
add squashfs "$w/root-lzo.sqfs"; pad 65536 377
sign_raw

# 6. A large loader with its strings, an uncompressed kernel (a plain ELF in the uImage), a gzip root, PKCS#7.
start flash-large
add code "$w/bootlibc.bin"; pad 65536 377
add uImage "$w/kernel-plain.uimg"; inside ELF "$w/kernel-big.elf"; pad 65536 377
add squashfs "$w/root-gzip.sqfs"; pad 65536 377
sign_cms

rm -rf "$w"
