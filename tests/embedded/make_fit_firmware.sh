#!/bin/sh
# Writes OUT_DIR/fit-firmware.bin, a flash image booting through a FIT image: a bootloader (raw AArch64 code)
# padded with 0xFF to 64 KiB, a FIT image (mkimage -f) holding a gzip-compressed AArch64 kernel and a device
# tree, padding to the next 64 KiB, an xz-compressed squashfs root holding an AArch64 program, and a PKCS#7
# signedData over all that, whose signer's certificate is in it.
# OUT_DIR/layout lists "part OFFSET SIZE FORMAT" for each part and "inside OFFSET SIZE FORMAT" for the
# kernel's stream, the device tree and the certificate, at their offsets in the image. Any tool missing or
# failing fails the script.
# Usage: make_fit_firmware.sh OUT_DIR
set -eu
cd "$1"
cc="clang-14 --target=aarch64-linux-gnu -nostdlib -static -fuse-ld=lld -Os -Wl,--build-id=none"
printf 'void _start(void) { for (volatile int i = 0;; ++i) { } }\n' > loop.c
printf 'static volatile int counter;\nvoid _start(void) { for (;;) { counter = counter * 3 + 1; } }\n' > init.c
$cc loop.c -o boot.elf
llvm-objcopy-14 -O binary --only-section=.text boot.elf boot.bin
$cc -DKERNEL loop.c -o kernel.elf
gzip -9 -n -c kernel.elf > kernel.gz
printf '/dts-v1/;\n/ { model = "board"; chosen { bootargs = "console=ttyAMA0"; }; };\n' > board.dts
dtc -I dts -O dtb -o board.dtb board.dts 2> /dev/null
cat > fit.its << 'EOF'
/dts-v1/;
/ { description = "firmware"; #address-cells = <1>;
    images {
        kernel { data = /incbin/("kernel.gz"); type = "kernel"; arch = "arm64"; os = "linux";
                 compression = "gzip"; load = <0x80000>; entry = <0x80000>; };
        fdt { data = /incbin/("board.dtb"); type = "flat_dt"; arch = "arm64"; compression = "none"; };
    };
    configurations { default = "conf"; conf { kernel = "kernel"; fdt = "fdt"; }; };
};
EOF
mkimage -f fit.its fit.itb > /dev/null
mkdir -p root/bin
$cc init.c -o root/bin/init
mksquashfs root root.sqfs -noappend -quiet -nopad -comp xz -all-root > /dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=firmware -days 1 2> /dev/null
openssl x509 -in cert.pem -outform DER -out cert.der

: > image.bin
: > layout
add() {  # add FILE FORMAT
    echo "part $(stat -c %s image.bin) $(stat -c %s "$1") $2" >> layout
    cat "$1" >> image.bin
}
pad() {  # to a multiple of 64 KiB with 0xFF
    size=$(stat -c %s image.bin)
    fill=$(( (65536 - size % 65536) % 65536 ))
    echo "part $size $fill padding" >> layout
    head -c "$fill" /dev/zero | tr '\000' '\377' >> image.bin
}
add boot.bin code
pad
add fit.itb "device tree"
pad
add root.sqfs squashfs
openssl cms -sign -binary -in image.bin -signer cert.pem -inkey key.pem -outform DER -out image.p7s
add image.p7s PKCS#7
mv image.bin fit-firmware.bin
# Where the kernel's stream, the device tree and the certificate lie: each is in the image exactly once.
python3 - >> layout << 'EOF'
image = open("fit-firmware.bin", "rb").read()
for name, fmt in (("kernel.gz", "gzip"), ("board.dtb", "device tree"), ("cert.der", "X.509")):
    part = open(name, "rb").read()
    at = image.find(part)
    assert at >= 0 and image.find(part, at + 1) < 0, name
    print("inside", at, len(part), fmt)
EOF
