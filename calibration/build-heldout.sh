#!/bin/sh
# Builds a held-out corpus: the same classes as calibration/build-corpus.sh from other packages, other files
# and other settings, never used to set a threshold. Usage: calibration/build-heldout.sh DIR [SPLIT]
#
# Split 1 (the default, README.md's figures):
# code: libgo of Debian's cross packages for 12 architectures and libgomp for m68k (libgo21-ARCH-cross,
# libgomp1-m68k-cross; the models were built from libc, libm and libstdc++, and the tests read libgfortran),
# and python3.11, ninja, libcrypto, Qt6Widgets and mingw's libgomp and libquadmath; text: the
# packages' Debian changelogs and README files, manual pages in Ukrainian, Korean, Serbian and traditional
# Chinese, and UTF-16 of them; padding: 0xFF and 0x90 fill; compressed: other levels of the compressors, of
# other text and other code; random: ChaCha20 and AES-256-CBC output under other keys; encoded: the
# encodings of other code; data: .rodata, .data.rel.ro and .eh_frame of other binaries, catalogues of the
# locales n to z, SQLite pages of other text, time-zone files of Asia, Africa and Australia, TrueType fonts.
#
# Split 2, for checking a rule that was changed after split 1 was read: the sources of neither split 1 nor
# the calibration corpus. code: libgcc_s of the cross packages (libgcc-s1-ARCH-cross) and gdb, git, vim,
# libz3, GTK 3, Qt6Gui and mingw's libssp, libatomic and libobjc; text: the packages' NEWS files, Python's
# library sources, manual pages in German, French, Polish and Czech, and UTF-16 of them; padding: 0x55 and
# space fill; compressed: a third set of levels of Python's sources and of the new code; random: AES-192-CTR
# and ChaCha20 output under a third pair of keys; encoded: the encodings of the new code; data: .rodata,
# .data.rel.ro and .eh_frame of gdb, git and vim, Python's compiled modules, terminfo entries, SQLite pages
# of Python's sources, time-zone files of the Pacific, Indian, Atlantic and Antarctica.
#
# The packages beyond scripts/packages.txt: calibration/packages.txt (calibration/install-deps.sh).
set -eu
out=${1:?usage: build-heldout.sh DIR [SPLIT]}
split=${2:-1}
python=/usr/bin/python3
limit=$((2 * 1024 * 1024))
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out/code" "$out/text" "$out/padding" "$out/compressed" "$out/random" "$out/encoded" "$out/data"
scratch="$out/.inputs"
mkdir -p "$scratch"
. "$here/corpus-lib.sh"
big=$((8 * 1024 * 1024))
triples="x86-64:x86_64-linux-gnu x86:i686-linux-gnu aarch64:aarch64-linux-gnu arm:arm-linux-gnueabi \
thumb:arm-linux-gnueabihf riscv64:riscv64-linux-gnu mips:mips-linux-gnu mipsel:mipsel-linux-gnu \
ppc64le:powerpc64le-linux-gnu ppc64:powerpc64-linux-gnu s390x:s390x-linux-gnu sparc64:sparc64-linux-gnu"

# Manual pages of the languages given, as UTF-8 text files; $1 the text to convert to UTF-16 is made by the
# caller.
manuals() {
    for lang in "$@"; do
        find "/usr/share/man/$lang" -name '*.gz' | LC_ALL=C sort | xargs zcat 2>/dev/null |
            cap "$out/text/utf8-man-$lang.bin"
    done
}

# .rodata, .data.rel.ro and .eh_frame of each binary given.
tables() {
    for bin in "$@"; do
        base=$(basename "$bin" | cut -d. -f1)
        section data "rodata-$base" "$bin" .rodata
        section data "relro-$base" "$bin" .data.rel.ro
        section data "ehframe-$base" "$bin" .eh_frame
    done
}

# $limit bytes of one value (tr's notation) as padding/NAME.bin.
fill() { head -c "$limit" /dev/zero | tr '\000' "$2" >"$out/padding/$1.bin"; }

# A cipher's output of the text or code input: CIPHER NAME KEY IV INPUT, as random/NAME.bin.
cipher() {
    openssl enc "-$1" -nosalt -K "$3" -iv "$4" -in "$scratch/$5-input" -out "$out/random/$2.bin"
}

# The files under the folders given, in a fixed order, as one data file.
files() {
    name=$1
    shift
    find "$@" -type f | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/data/$name.bin"
}

if [ "$split" = 1 ]; then
    for pair in $triples; do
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
    manuals uk ko sr zh_TW
    cat "$out/text/utf8-man-uk.bin" "$out/text/utf8-man-ko.bin" "$out/text/changelogs.bin" >"$scratch/utf16-input"
    utf16 man-uk-ko-changelogs "$scratch/utf16-input"

    fill ff '\377'
    fill nop '\220'

    find /usr/share/doc -name 'changelog*.gz' | LC_ALL=C sort | xargs zcat 2>/dev/null | head -c "$big" >"$scratch/text-input"
    cat "$out"/code/*--python3.bin "$out"/code/*--libcrypto.bin "$out"/code/*--qt6widgets.bin | head -c "$big" \
        >"$scratch/code-input"
    levels="zlib:9 gzip:4 bzip2:1 xz:1 zstd:1 zstd:12 lz4:9 brotli:5"
    cipher chacha20 chacha20-text 1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100 \
        000000000000000000000000a5a5a5a5 text
    cipher aes-256-cbc aes-cbc-code 5f5e5d5c5b5a595857565554535251504f4e4d4c4b4a49484746454443424140 \
        00112233445566778899aabbccddeeff code

    tables /usr/bin/python3.11 /usr/lib/x86_64-linux-gnu/libcrypto.so.3 /usr/bin/ninja
    section data rodata-mips-libgfortran /usr/mips-linux-gnu/lib/libgfortran.so.5 .rodata
    find /usr/share/locale -path '*/LC_MESSAGES/*.mo' | LC_ALL=C sort | grep '/locale/[n-z]' | xargs cat 2>/dev/null |
        cap "$out/data/mo-n-z.bin"
    sqlite_pages "$out/text/changelogs.bin" changelogs
    files zoneinfo-asia-africa-australia /usr/share/zoneinfo/Asia /usr/share/zoneinfo/Africa \
        /usr/share/zoneinfo/Australia
    find /usr/share/fonts -name '*.ttf' | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/data/fonts.bin"
else
    for pair in $triples; do
        code "${pair%%:*}" libgcc "/usr/${pair#*:}/lib/libgcc_s.so.1"
    done
    code m68k libgcc /usr/m68k-linux-gnu/lib/libgcc_s.so.2
    for bin in /usr/bin/gdb /usr/bin/git /usr/bin/vim.basic /usr/lib/x86_64-linux-gnu/libz3.so.4 \
        /usr/lib/x86_64-linux-gnu/libgtk-3.so.0 /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6; do
        code x86-64 "$(basename "$bin" | cut -d. -f1)" "$bin"
    done
    for dll in libssp-0 libatomic-1 libobjc-4; do
        code x86 "pe-$dll" "/usr/lib/gcc/i686-w64-mingw32/12-win32/$dll.dll"
        code x86-64 "pe-$dll" "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/$dll.dll"
    done

    find /usr/share/doc -name 'NEWS*' -type f | LC_ALL=C sort | while read -r f; do
        case $f in *.gz) zcat "$f" ;; *) cat "$f" ;; esac
    done 2>/dev/null | cap "$out/text/news.bin"
    find /usr/lib/python3.11 -maxdepth 2 -name '*.py' | LC_ALL=C sort | xargs cat 2>/dev/null |
        cap "$out/text/python.bin"
    manuals de fr pl cs
    cat "$out/text/utf8-man-pl.bin" "$out/text/utf8-man-cs.bin" "$out/text/python.bin" >"$scratch/utf16-input"
    utf16 man-pl-cs-python "$scratch/utf16-input"

    fill 55 '\125'
    fill space ' '

    find /usr/lib/python3 /usr/lib/python3.11 -name '*.py' | LC_ALL=C sort | xargs cat 2>/dev/null |
        head -c "$big" >"$scratch/text-input"
    cat "$out"/code/x86-64--gdb.bin "$out"/code/x86-64--git.bin "$out"/code/x86-64--vim.bin | head -c "$big" \
        >"$scratch/code-input"
    levels="zlib:1 gzip:6 bzip2:5 xz:9 zstd:6 zstd:16 lz4:4 brotli:8"
    cipher chacha20 chacha20-text 2f2e2d2c2b2a292827262524232221201f1e1d1c1b1a19181716151413121110 \
        0000000000000000000000005a5a5a5a text
    cipher aes-192-ctr aes-ctr-code 6f6e6d6c6b6a696867666564636261605f5e5d5c5b5a5958 \
        ffeeddccbbaa99887766554433221100 code

    tables /usr/bin/gdb /usr/bin/git /usr/bin/vim.basic
    find /usr/lib/python3.11 -name '*.pyc' | LC_ALL=C sort | xargs cat 2>/dev/null | cap "$out/data/pyc.bin"
    files terminfo /lib/terminfo /usr/share/terminfo
    sqlite_pages "$out/text/python.bin" python
    files zoneinfo-pacific-indian-atlantic-antarctica /usr/share/zoneinfo/Pacific /usr/share/zoneinfo/Indian \
        /usr/share/zoneinfo/Atlantic /usr/share/zoneinfo/Antarctica
fi

for input in text code; do
    compressions "$scratch/$input-input" "$input" "$levels"
done
encodings "$scratch/code-input" code

rm -rf "$scratch"
du -sh "$out"/* | sed "s|$out/||"
