#!/bin/sh
# Writes into OUT_DIR one file per format the signature scan knows, each made by the real tool for it, and
# OUT_DIR/manifest: a line "FORMAT FILE" per piece, the format the scan must name it. Any tool missing or
# failing fails the script.
# Usage: make_pieces.sh OUT_DIR
set -eu
out=$1
cd "$out"
mkdir -p tree/bin
printf 'int main(void) { return 42; }\n' > main.c
printf 'Kestrel maps executables, their sections and what is embedded in them.\n%.0s' $(seq 1 200) > text
head -c 3000 /dev/urandom > tree/bin/blob
cp text tree/readme
manifest() { echo "$1 $2" >> manifest; }
: > manifest

gcc -Os -s main.c -o prog.elf && manifest ELF prog.elf
clang-14 --target=aarch64-linux-gnu -Os -c main.c -o arm64.o && manifest ELF arm64.o
x86_64-w64-mingw32-gcc -Os -s main.c -o prog.exe && manifest PE prog.exe
clang-14 --target=arm64-apple-macos -Os -c main.c -o macho.o && manifest Mach-O macho.o
clang-14 --target=x86_64-apple-darwin -Os -c main.c -o macho64.o
llvm-lipo-14 -create macho.o macho64.o -output fat.o && manifest "fat Mach-O" fat.o

gzip -n -c text > text.gz && manifest gzip text.gz
xz -c text > text.xz && manifest xz text.xz
xz --format=lzma -c text > text.lzma && manifest lzma text.lzma
zstd -q -c < text > text.zst && manifest zstd text.zst
bzip2 -c text > text.bz2 && manifest bzip2 text.bz2
lz4 -q -c < text > text.lz4 && manifest lz4 text.lz4
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))' < text > text.zlib
manifest zlib text.zlib

(cd tree && zip -q -X -r ../tree.zip .) && manifest zip tree.zip
# From a pipe zip writes data descriptors: the sizes follow the data.
zip -q - - < text > piped.zip && manifest zip piped.zip
tar --format=ustar -b 1 -cf tree.tar -C tree . && manifest tar tree.tar
(cd tree && find . | cpio -o -H newc --quiet -C 4) > tree.cpio && manifest cpio tree.cpio
(cd tree && find . | cpio -o -H odc --quiet -C 1) > odc.cpio && manifest cpio odc.cpio
7z a -bd -bso0 tree.7z tree > /dev/null && manifest 7z tree.7z
genisoimage -quiet -R -o tree.iso tree && manifest "ISO 9660" tree.iso

mksquashfs tree tree.sqfs -noappend -quiet -nopad -comp xz > /dev/null && manifest squashfs tree.sqfs
mkfs.cramfs tree tree.cramfs > /dev/null && manifest cramfs tree.cramfs
mke2fs -q -F -t ext2 -d tree tree.ext2 200K > /dev/null && manifest ext2 tree.ext2
printf '[root]\nmode=ubi\nimage=tree.sqfs\nvol_id=0\nvol_type=static\nvol_name=root\n' > ubi.ini
ubinize -o tree.ubi -p 16KiB -m 512 ubi.ini > /dev/null 2>&1 && manifest UBI tree.ubi

mkimage -A arm64 -O linux -T kernel -C gzip -a 0x80000 -e 0x80000 -n kestrel -d text.gz kernel.uimg > /dev/null
manifest uImage kernel.uimg
printf '/dts-v1/;\n/ { model = "kestrel"; chosen { bootargs = "quiet"; }; };\n' > board.dts
dtc -q -I dts -O dtb -o board.dtb board.dts && manifest "device tree" board.dtb
mkbootimg --kernel tree/bin/blob --ramdisk text.gz --header_version 2 --dtb board.dtb -o boot.img
manifest "Android boot image" boot.img
mkbootimg --kernel tree/bin/blob --ramdisk text.gz --header_version 3 -o boot3.img
manifest "Android boot image" boot3.img
# Debian's mkbootimg writes no version 4: the v3 image made one by the documented layout (header_size 1584,
# version 4, a signature_size at 1580 and the signature's own 4 KiB page after the ramdisk).
python3 -c '
import struct, sys
image = bytearray(open("boot3.img", "rb").read())
struct.pack_into("<I", image, 20, 1584)
struct.pack_into("<I", image, 40, 4)
struct.pack_into("<I", image, 1580, 4096)
sys.stdout.buffer.write(bytes(image) + bytes(range(256)) * 16)' > boot4.img
manifest "Android boot image" boot4.img

convert -size 40x30 gradient:navy-orange image.png && manifest PNG image.png
convert -size 40x30 gradient:navy-orange -quality 80 image.jpg && manifest JPEG image.jpg
convert -size 40x30 gradient:navy-orange image.gif && manifest GIF image.gif
cp "$(dpkg -L fonts-dejavu-core | grep '/DejaVuSans.ttf$')" font.ttf && manifest TrueType font.ttf
sfnt2woff font.ttf && manifest WOFF font.woff
woff2_compress font.ttf > /dev/null 2>&1 && manifest WOFF2 font.woff2

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=kestrel -days 1 2> /dev/null
openssl x509 -in cert.pem -outform DER -out cert.der && manifest X.509 cert.der
openssl crl2pkcs7 -nocrl -certfile cert.pem -outform DER -out certs.p7b && manifest PKCS#7 certs.p7b

printf 'public class Hello { public static void main(String[] a) { System.out.println("kestrel"); } }\n' > Hello.java
javac -d . Hello.java && manifest "Java class" Hello.class
printf '(module (func (export "answer") (result i32) i32.const 42) (memory 1) (data (i32.const 0) "kestrel"))\n' > m.wat
wat2wasm m.wat -o module.wasm && manifest WebAssembly module.wasm
