#!/bin/sh
# Builds the labelled corpus that the thresholds were set on and that kestrel-calibrate evaluates the verdicts
# on, from what a Debian machine with scripts/packages.txt installed holds and from data generated here.
# Usage: calibration/build-corpus.sh DIR
#
# DIR/<class>/<kind>.bin, one folder per true class: code (the .text of installed ELF and PE binaries, and of
# libc, libm and libstdc++ of Debian's cross packages, which the architecture models are built from: needs
# binutils-multiarch and the libc6-ARCH-cross and libstdc++6-ARCH-cross packages that
# build-architecture-model.py names), text (licences, copyright notes, manual pages in English, Russian,
# Japanese and Chinese, and UTF-16 of both byte orders), padding (zeros, 0xCC), compressed (zlib, gzip,
# bzip2, xz, zstd, lz4 and brotli output of real text and real binaries), random (AES-256-CTR output from
# openssl), encoded (base64, URL-safe base64, base32, hex, Intel HEX, S-records, uuencode, ascii85) and data
# (code XOR-masked with one byte, .rodata and .eh_frame sections, message catalogues of the locales a to m,
# SQLite pages, time-zone files of America and Europe). calibration/build-heldout.sh builds the held-out
# corpus from other sources. Every run gives the same files on the same machine; the AES key and IV are
# fixed, since only the cipher's output matters.
set -eu
out=${1:?usage: build-corpus.sh DIR}
python=/usr/bin/python3
limit=$((4 * 1024 * 1024))
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out/code" "$out/text" "$out/padding" "$out/compressed" "$out/random" "$out/encoded" "$out/data"
scratch="$out/.inputs"
mkdir -p "$scratch"
. "$here/corpus-lib.sh"

# Code: the .text section of each binary that is there, cut to $limit bytes.
code x86-64 cmake /usr/bin/cmake
code x86-64 bash /usr/bin/bash
code x86-64 qt6core /usr/lib/x86_64-linux-gnu/libQt6Core.so.6
code x86-64 libstdcxx /usr/lib/x86_64-linux-gnu/libstdc++.so.6
code x86-64 llvm /usr/lib/llvm-14/lib/libLLVM-14.so.1
code x86 libc /usr/lib32/libc.so.6
code x86 libstdcxx /usr/lib32/libstdc++.so.6
code x86 pe-libstdcxx /usr/lib/gcc/i686-w64-mingw32/12-win32/libstdc++-6.dll
code x86 pe-gfortran /usr/lib/gcc/i686-w64-mingw32/12-win32/libgfortran-5.dll
code x86-64 pe-libstdcxx /usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++-6.dll
for pair in aarch64:aarch64-linux-gnu arm:arm-linux-gnueabi thumb:arm-linux-gnueabihf riscv64:riscv64-linux-gnu \
    mips:mips-linux-gnu mipsel:mipsel-linux-gnu ppc64le:powerpc64le-linux-gnu ppc64:powerpc64-linux-gnu \
    s390x:s390x-linux-gnu sparc64:sparc64-linux-gnu m68k:m68k-linux-gnu; do
    arch=${pair%%:*} lib=/usr/${pair#*:}/lib
    code "$arch" libc "$lib/libc.so.6"
    code "$arch" libstdcxx "$lib/libstdc++.so.6"
done

# Text: licences, the packages' copyright notes and manual pages' troff source, in a fixed order.
# (cat and zcat are cut off once cap has its bytes: their complaint about the closed pipe is dropped.)
find /usr/share/common-licenses -type f | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/text/licences.bin"
find /usr/share/doc -name copyright -type f | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/text/copyright.bin"
find /usr/share/man/man1 -name '*.1.gz' | LC_ALL=C sort | head -400 | xargs zcat 2>/dev/null | cap "$out/text/man.bin"
for lang in ru ja zh_CN; do
    find "/usr/share/man/$lang" -name '*.gz' | LC_ALL=C sort | xargs zcat 2>/dev/null | cap "$out/text/utf8-man-$lang.bin"
done
cat "$out/text/utf8-man-ru.bin" "$out/text/copyright.bin" >"$scratch/utf16-input"
utf16 man-ru-copyright "$scratch/utf16-input"

# Padding.
head -c "$limit" /dev/zero >"$out/padding/zero.bin"
head -c "$limit" /dev/zero | tr '\000' '\314' >"$out/padding/cc.bin"

# Inputs for the compressors and the cipher: real text and real x86 code, 16 MiB each where there is that much.
big=$((16 * 1024 * 1024))
find /usr/share/doc -name copyright -type f | LC_ALL=C sort | xargs cat >"$scratch/text-all"
find /usr/share/man -name '*.gz' | LC_ALL=C sort | head -3000 | xargs zcat >>"$scratch/text-all"
head -c "$big" "$scratch/text-all" >"$scratch/text-input"
cat "$out"/code/x86*.bin | head -c "$big" >"$scratch/code-input"

for input in text code; do
    src="$scratch/$input-input"
    compressions "$src" "$input" "zlib:6 gzip:9 bzip2:9 xz:6 zstd:3 zstd:19 lz4:1 brotli:11"
    openssl enc -aes-256-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f \
        -iv 0f0e0d0c0b0a09080706050403020100 -in "$src" -out "$out/random/aes-ctr-$input.bin"
done

# Encodings of code.
encodings "$scratch/code-input" code

# Data: code masked with one key byte, read-only data and unwind tables, catalogues, database pages, zones.
$python -c '
import sys
data = sys.stdin.buffer.read()
table = bytes(b ^ 0x5A for b in range(256))
sys.stdout.buffer.write(data.translate(table))' <"$out/code/x86-64--cmake.bin" >"$out/data/xor-code.bin"
section data rodata-cmake /usr/bin/cmake .rodata
section data rodata-qt6core /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 .rodata
section data ehframe-cmake /usr/bin/cmake .eh_frame
section data rodata-aarch64-libc /usr/aarch64-linux-gnu/lib/libc.so.6 .rodata
find /usr/share/locale -path '*/LC_MESSAGES/*.mo' | LC_ALL=C sort | grep '/locale/[a-m]' | xargs cat 2>/dev/null |
    cap "$out/data/mo-a-m.bin"
sqlite_pages "$out/text/copyright.bin" copyright
find /usr/share/zoneinfo/America /usr/share/zoneinfo/Europe -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
    cap "$out/data/zoneinfo-america-europe.bin"

rm -rf "$scratch"
du -sh "$out"/* | sed "s|$out/||"
