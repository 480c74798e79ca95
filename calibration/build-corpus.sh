#!/bin/sh
# Builds the labelled corpus that kestrel-calibrate evaluates the verdicts on, from what a Debian machine with
# scripts/packages.txt installed holds and from data generated here. Usage: calibration/build-corpus.sh DIR
#
# DIR/<class>/<kind>.bin, one folder per true class: code (the .text of installed ELF and PE binaries), text
# (licences, copyright notes, manual pages), padding (zeros, 0xCC), compressed (zlib, gzip, bzip2, xz, zstd
# output of real text and real binaries), random (AES-256-CTR output from openssl), encoded (base64, hex) and
# data (code XOR-masked with one byte). Every run gives the same files on the same machine; the AES key and IV
# are fixed, since only the cipher's output matters.
set -eu
out=${1:?usage: build-corpus.sh DIR}
python=/usr/bin/python3
limit=$((4 * 1024 * 1024))
rm -rf "$out"
mkdir -p "$out/code" "$out/text" "$out/padding" "$out/compressed" "$out/random" "$out/encoded" "$out/data"
scratch="$out/.inputs"
mkdir -p "$scratch"

# The first $limit bytes of standard input into a file.
cap() { head -c "$limit" >"$1"; }

# Code: the .text section of each binary that is there, cut to $limit bytes.
code() {
    name=$1 file=$2
    [ -f "$file" ] || return 0
    objcopy -O binary --only-section=.text "$file" "$scratch/$name.text" 2>/dev/null || return 0
    cap "$out/code/$name.bin" <"$scratch/$name.text"
}
code elf64-cmake /usr/bin/cmake
code elf64-bash /usr/bin/bash
code elf64-qt6core "$(readlink -f /usr/lib/x86_64-linux-gnu/libQt6Core.so.6)"
code elf64-libstdcxx "$(readlink -f /usr/lib/x86_64-linux-gnu/libstdc++.so.6)"
code elf64-llvm "$(readlink -f /usr/lib/llvm-14/lib/libLLVM-14.so.1)"
code elf32-libc "$(readlink -f /usr/lib32/libc.so.6)"
code elf32-libstdcxx "$(readlink -f /usr/lib32/libstdc++.so.6)"
code pe32-libstdcxx /usr/lib/gcc/i686-w64-mingw32/12-win32/libstdc++-6.dll
code pe32-gfortran /usr/lib/gcc/i686-w64-mingw32/12-win32/libgfortran-5.dll
code pe64-libstdcxx /usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++-6.dll

# Text: licences, the packages' copyright notes and manual pages' troff source, in a fixed order.
# (cat and zcat are cut off once cap has its bytes: their complaint about the closed pipe is dropped.)
find /usr/share/common-licenses -type f | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/text/licences.bin"
find /usr/share/doc -name copyright -type f | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/text/copyright.bin"
find /usr/share/man/man1 -name '*.1.gz' | LC_ALL=C sort | head -400 | xargs zcat 2>/dev/null | cap "$out/text/man.bin"

# Padding.
head -c "$limit" /dev/zero >"$out/padding/zero.bin"
head -c "$limit" /dev/zero | tr '\000' '\314' >"$out/padding/cc.bin"

# Inputs for the compressors and the cipher: real text and real code, 16 MiB each where there is that much.
big=$((16 * 1024 * 1024))
find /usr/share/doc -name copyright -type f | LC_ALL=C sort | xargs cat >"$scratch/text-all"
find /usr/share/man -name '*.gz' | LC_ALL=C sort | head -3000 | xargs zcat >>"$scratch/text-all"
head -c "$big" "$scratch/text-all" >"$scratch/text-input"
cat "$scratch"/*.text | head -c "$big" >"$scratch/code-input"

for input in text code; do
    src="$scratch/$input-input"
    $python -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 6))' <"$src" \
        >"$out/compressed/zlib-$input.bin"
    gzip -9 -n -c "$src" >"$out/compressed/gzip-$input.bin"
    bzip2 -9 -c "$src" >"$out/compressed/bzip2-$input.bin"
    xz -6 -c "$src" >"$out/compressed/xz-$input.bin"
    zstd -q -3 -c "$src" >"$out/compressed/zstd3-$input.bin"
    zstd -q -19 -c "$src" >"$out/compressed/zstd19-$input.bin"
    openssl enc -aes-256-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f \
        -iv 0f0e0d0c0b0a09080706050403020100 -in "$src" -out "$out/random/aes-ctr-$input.bin"
done

# Encodings of code: base64 as MIME wraps it, hex as basenc and xxd write it.
head -c $((3 * 1024 * 1024)) "$scratch/code-input" | base64 -w 76 >"$out/encoded/base64.bin"
head -c $((2 * 1024 * 1024)) "$scratch/code-input" | basenc --base16 -w 76 >"$out/encoded/hex-upper.bin"
head -c $((2 * 1024 * 1024)) "$scratch/code-input" | xxd -p >"$out/encoded/hex-lower.bin"

# Code masked with one key byte.
$python -c '
import sys
data = sys.stdin.buffer.read()
table = bytes(b ^ 0x5A for b in range(256))
sys.stdout.buffer.write(data.translate(table))' <"$out/code/elf64-cmake.bin" >"$out/data/xor-code.bin"

rm -rf "$scratch"
du -sh "$out"/* | sed "s|$out/||"
