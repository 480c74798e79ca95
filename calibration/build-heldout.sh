#!/bin/sh
# Builds the held-out corpus: the same classes as calibration/build-corpus.sh from other packages, other files
# and other settings, never used to set a threshold. Usage: calibration/build-heldout.sh DIR
#
# code: libgo of Debian's cross packages for 12 architectures and libgomp for m68k (libgo21-ARCH-cross,
# libgomp1-m68k-cross; the models were built from libc, libm and libstdc++, and the tests read libgfortran),
# and python3.11, ninja, libcrypto, Qt6Widgets and mingw's libgomp and libquadmath; text: the
# packages' Debian changelogs and README files, manual pages in Ukrainian, Korean, Serbian and traditional
# Chinese, and UTF-16 of them; padding: 0xFF and 0x90 fill; compressed: other levels of the compressors, of
# other text and other code; random: ChaCha20 and AES-256-CBC output under other keys; encoded: the
# encodings of other code; data: .rodata, .data.rel.ro and .eh_frame of other binaries, catalogues of the
# locales n to z, SQLite pages of other text, time-zone files of Asia, Africa and Australia, TrueType fonts.
set -eu
out=${1:?usage: build-heldout.sh DIR}
python=/usr/bin/python3
limit=$((2 * 1024 * 1024))
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out/code" "$out/text" "$out/padding" "$out/compressed" "$out/random" "$out/encoded" "$out/data"
scratch="$out/.inputs"
mkdir -p "$scratch"
. "$here/corpus-lib.sh"

for pair in x86-64:x86_64-linux-gnu x86:i686-linux-gnu aarch64:aarch64-linux-gnu arm:arm-linux-gnueabi \
    thumb:arm-linux-gnueabihf riscv64:riscv64-linux-gnu mips:mips-linux-gnu mipsel:mipsel-linux-gnu \
    ppc64le:powerpc64le-linux-gnu ppc64:powerpc64-linux-gnu s390x:s390x-linux-gnu sparc64:sparc64-linux-gnu; do
    code "${pair%%:*}" libgo "/usr/${pair#*:}/lib/libgo.so.21"
done
code m68k libgomp /usr/m68k-linux-gnu/lib/libgomp.so.1
code x86-64 python3 /usr/bin/python3.11
code x86-64 ninja /usr/bin/ninja
code x86-64 libcrypto /usr/lib/x86_64-linux-gnu/libcrypto.so.3
code x86-64 qt6widgets /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6
code x86 pe-libgomp /usr/lib/gcc/i686-w64-mingw32/12-win32/libgomp-1.dll
code x86-64 pe-libquadmath /usr/lib/gcc/x86_64-w64-mingw32/12-win32/libquadmath-0.dll

find /usr/share/doc -name 'changelog.Debian.gz' | LC_ALL=C sort | xargs zcat 2>/dev/null | cap "$out/text/changelogs.bin"
find /usr/share/doc -name 'README*' -type f ! -name '*.gz' | LC_ALL=C sort | xargs cat 2>/dev/null |
    cap "$out/text/readme.bin"
for lang in uk ko sr zh_TW; do
    find "/usr/share/man/$lang" -name '*.gz' | LC_ALL=C sort | xargs zcat 2>/dev/null | cap "$out/text/utf8-man-$lang.bin"
done
cat "$out/text/utf8-man-uk.bin" "$out/text/utf8-man-ko.bin" "$out/text/changelogs.bin" >"$scratch/utf16-input"
utf16 man-uk-ko-changelogs "$scratch/utf16-input"

head -c "$limit" /dev/zero | tr '\000' '\377' >"$out/padding/ff.bin"
head -c "$limit" /dev/zero | tr '\000' '\220' >"$out/padding/nop.bin"

big=$((8 * 1024 * 1024))
find /usr/share/doc -name 'changelog*.gz' | LC_ALL=C sort | xargs zcat 2>/dev/null | head -c "$big" >"$scratch/text-input"
cat "$out"/code/*--python3.bin "$out"/code/*--libcrypto.bin "$out"/code/*--qt6widgets.bin | head -c "$big" \
    >"$scratch/code-input"
for input in text code; do
    src="$scratch/$input-input"
    compressions "$src" "$input" "zlib:9 gzip:4 bzip2:1 xz:1 zstd:1 zstd:12 lz4:9 brotli:5"
done
openssl enc -chacha20 -nosalt -K 1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100 \
    -iv 000000000000000000000000a5a5a5a5 -in "$scratch/text-input" -out "$out/random/chacha20-text.bin"
openssl enc -aes-256-cbc -nosalt -K 5f5e5d5c5b5a595857565554535251504f4e4d4c4b4a49484746454443424140 \
    -iv 00112233445566778899aabbccddeeff -in "$scratch/code-input" -out "$out/random/aes-cbc-code.bin"

encodings "$scratch/code-input" code

for bin in /usr/bin/python3.11 /usr/lib/x86_64-linux-gnu/libcrypto.so.3 /usr/bin/ninja; do
    base=$(basename "$bin" | cut -d. -f1)
    section data "rodata-$base" "$bin" .rodata
    section data "relro-$base" "$bin" .data.rel.ro
    section data "ehframe-$base" "$bin" .eh_frame
done
section data rodata-mips-libgfortran /usr/mips-linux-gnu/lib/libgfortran.so.5 .rodata
find /usr/share/locale -path '*/LC_MESSAGES/*.mo' | LC_ALL=C sort | grep '/locale/[n-z]' | xargs cat 2>/dev/null |
    cap "$out/data/mo-n-z.bin"
sqlite_pages "$out/text/changelogs.bin" changelogs
find /usr/share/zoneinfo/Asia /usr/share/zoneinfo/Africa /usr/share/zoneinfo/Australia -type f | LC_ALL=C sort |
    xargs cat 2>/dev/null | cap "$out/data/zoneinfo-asia-africa-australia.bin"
find /usr/share/fonts -name '*.ttf' | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/data/fonts.bin"

rm -rf "$scratch"
du -sh "$out"/* | sed "s|$out/||"
